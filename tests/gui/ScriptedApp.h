/*
 * Subclass of App whose overridden ask methods take prepared answers from queues instead of
 * opening dialogs, and which records a label for each question or message in asked. A test fills
 * choices, files and replaceAnswers before the code under test asks. An empty queue answers Quit,
 * no file, or Stop.
 */
#pragma once
// The real application with its modal questions answered from a script, for
// the Qt Test cases.
#include <QStringList>
#include <deque>

#include "app/gui/App.h"

class ScriptedApp : public App {
 public:
  std::deque<StartChoice> choices;
  std::deque<std::optional<FolderItem>> files;
  std::deque<ReplaceChoice> replaceAnswers;
  // Every question and message, in order.
  QStringList asked;

  StartChoice AskNewOrExisting(const std::string&) override {
    asked << "start";
    if (choices.empty()) return StartChoice::Quit;
    auto c = choices.front();
    choices.pop_front();
    return c;
  }
  std::optional<FolderItem> AskSaveFile(const DialogText& t) override { return next(t); }
  std::optional<FolderItem> AskArchive(const DialogText& t) override { return next(t); }
  std::optional<FolderItem> AskFile(const DialogText& t) override { return next(t); }
  std::optional<FolderItem> AskFolder(const DialogText& t) override { return next(t); }
  ReplaceChoice AskReplace(const std::string& message) override {
    asked << QString::fromStdString(message);
    if (replaceAnswers.empty()) return ReplaceChoice::Stop;
    auto c = replaceAnswers.front();
    replaceAnswers.pop_front();
    return c;
  }
  void ShowMessage(const std::string& text) override { asked << QString::fromStdString(text); }

 private:
  std::optional<FolderItem> next(const DialogText& t) {
    // Records the title, or the prompt when the title is empty, so a dialog that carries only a
    // prompt still leaves a label.
    asked << QString::fromStdString(t.title.empty() ? t.prompt : t.title);
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
  }
};

/*
 * Implements every UserInterface call with answers a test queues beforehand and with records of
 * what was asked and shown. Save, archive, file and folder dialogs all draw on the one fileAnswers
 * queue. AskNewOrExisting and AskReplace each have their own queue. An empty queue gives Quit, no
 * folder or Stop respectively. The log keeps one line per logged call in call order, so tests can
 * compare the sequence of steps.
 */
#pragma once
// A UserInterface that answers from a script and records what it was asked
// and shown, for driving the application logic in tests.
#include <deque>
#include <string>
#include <vector>

#include "app/core/UserInterface.h"

class ScriptedUI : public UserInterface {
 public:
  // Answers, taken in order; a missing answer cancels.
  std::deque<StartChoice> startAnswers;
  std::deque<std::optional<FolderItem>> fileAnswers;
  // Example: 3 gives false three times, then true on the fourth call, after which the count is
  // negative and every later call is false again; -1 never stops.
  int stopAfterChecks = -1;  // StopRequested answers true after this many calls
  // Answers to AskReplace; a missing answer stops.
  std::deque<ReplaceChoice> replaceAnswers;
  // Every question text in order, whether or not an answer was queued.
  std::vector<std::string> replaceQuestions;

  // What happened, one line per call, for checking the order of steps.
  std::vector<std::string> log;
  // Replaced as a whole on each SetRows call.
  std::vector<ListRow> rows;
  std::string statistics;
  std::string title;
  std::vector<std::string> messages;
  std::vector<DialogText> dialogs;
  bool progressShowing = false;
  bool quit = false;
  // Every SetProgress call: item, done, total.
  struct ProgressStep {
    std::string item;
    double done, total;
  };
  std::vector<ProgressStep> progress;
  std::vector<std::string> folders;
  std::vector<TestReport> testReports;

  StartChoice AskNewOrExisting(const std::string& message) override {
    log.push_back("ask: " + message);
    // An empty queue answers Quit.
    if (startAnswers.empty()) return StartChoice::Quit;
    StartChoice c = startAnswers.front();
    startAnswers.pop_front();
    return c;
  }
  std::optional<FolderItem> AskSaveFile(const DialogText& t) override { return answer("save", t); }
  std::optional<FolderItem> AskArchive(const DialogText& t) override { return answer("archive", t); }
  std::optional<FolderItem> AskFile(const DialogText& t) override { return answer("file", t); }
  std::optional<FolderItem> AskFolder(const DialogText& t) override { return answer("folder", t); }
  void ShowMessage(const std::string& text) override {
    log.push_back("message: " + text);
    messages.push_back(text);
  }
  ReplaceChoice AskReplace(const std::string& message) override {
    log.push_back("replace: " + message);
    replaceQuestions.push_back(message);
    if (replaceAnswers.empty()) return ReplaceChoice::Stop;
    ReplaceChoice c = replaceAnswers.front();
    replaceAnswers.pop_front();
    return c;
  }
  void ShowProgress() override {
    // Only a change of state is logged, so repeated calls add a single line.
    if (!progressShowing) log.push_back("progress on");
    progressShowing = true;
  }
  void CloseProgress() override {
    if (progressShowing) log.push_back("progress off");
    progressShowing = false;
  }
  bool StopRequested() override {
    if (stopAfterChecks < 0) return false;
    // Post-decrement compares the old value with 0, so true comes exactly once.
    return stopAfterChecks-- == 0;
  }
  void SetProgress(const std::string& item, double done, double total) override {
    progress.push_back({item, done, total});
  }
  void SetFolder(const std::string& folder) override { folders.push_back(folder); }
  void ShowTestResult(const TestReport& report) override {
    log.push_back("test: " + report.Summary());
    testReports.push_back(report);
  }
  void ShowArchiveWindow() override { log.push_back("window"); }
  void SetTitle(const std::string& t) override { title = t; }
  void SetRows(const std::vector<ListRow>& r) override { rows = r; }
  void SetStatistics(const std::string& text) override { statistics = text; }
  void Quit() override {
    log.push_back("quit");
    quit = true;
  }

 private:
  // Shared by all four dialog kinds: it logs the kind and title, keeps the whole DialogText, then
  // pops the next answer, or returns no folder when the queue is empty.
  std::optional<FolderItem> answer(const std::string& kind, const DialogText& t) {
    log.push_back(kind + ": " + t.title);
    dialogs.push_back(t);
    if (fileAnswers.empty()) return std::nullopt;
    auto a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
  }
};

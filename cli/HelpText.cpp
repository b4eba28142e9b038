/*
 * Holds the help for every command, global option and topic as constant tables, and renders them
 * in four forms: terminal text wrapped at 79 columns, a roff man page, a bash completion script
 * and a zsh completion script. Every form is built from the same tables, so a change to one record
 * reaches all four. The order of the records in each table sets the order of the listings, the man
 * page sections and the completion cases. Lookups match names exactly, letter case included, and
 * return pointers into the tables. These stay valid for the whole run because the tables are
 * constant and static.
 */
#include "cli/HelpText.h"

namespace cli {
namespace {

// Options that several commands share, spelled once.
const OptionHelp kExcludeOption{
    "-x, --exclude", "PATTERN",
    "Leave out the entries PATTERN selects, even when an ENTRY selects them. May be given more "
    "than once."};
// Shared by list and extract. Like every OptionHelp here, an empty value string means the option
// takes no value.
const OptionHelp kKeepMacOSXOption{
    "--keep-macosx", "",
    "Take macOS's AppleDouble entries (\"__MACOSX/PATH/._NAME\", or \"._NAME\" beside NAME) "
    "as the plain files they are, instead of merging them into their files' resource forks "
    "and Finder information."};
// Shared by add, extract, test and repair. It is separate from the global "-q, --quiet" record,
// whose text differs.
const OptionHelp kQuietOption{"-q, --quiet", "", "No progress bar and no summary line."};
// Shared by add, delete and comment.
const OptionHelp kWaitOption{
    "--wait", "",
    "When another program is changing the archive, wait for it to finish instead of failing at "
    "once."};

// Each record gives a command's name, synopsis, one-line summary, description, options and
// examples. Names are padded or cut to 9 columns in the general help, so a name of 9 or more
// characters would touch or lose part of its summary. "help" must stay last: BashCompletion gives
// it the names of all commands gathered before it.
const std::vector<CommandHelp> kCommandHelps = {
    {"create", "ARCHIVE", "make a new, empty archive",
     "Makes ARCHIVE as an archive without entries. An existing file is never replaced.",
     {},
     {{"pellarc create new.zip", "a new archive to add to later"}}},

    {"list", "ARCHIVE [ENTRY...] [-x PATTERN]... [-v] [--json] [--keep-macosx]",
     "list the entries of an archive",
     "Lists the entries that the ENTRY arguments select (all of them without any): size, "
     "compressed size, method, date and time, Macintosh type and creator, and path, then the "
     "totals. ARCHIVE \"-\" reads the archive from standard input.",
     {{"-v, --verbose", "",
       "Also the compression ratio, the CRC-32 and the resource fork's size of each entry, "
       "the entries' comments, and the archive comment under the listing."},
      kExcludeOption,
      {"--json", "",
       "One JSON object per entry, for scripts: index, path, sizes, method, crc32, time, "
       "whether it is a folder, encrypted or can be extracted (and why not), type, creator "
       "and comment, the Mac form (mac_format), the resource fork's size (rsrc_size) and the "
       "Finder flags."},
      kKeepMacOSXOption},
     {{"pellarc list -v photos.zip", "everything about every entry"},
      {"pellarc list photos.zip '*.jpg'", "only the JPEG files, in any folder"}}},

    {"add",
     "ARCHIVE PATH... [--macbinary=never|smart|always] [--format=macbinary|macosx] "
     "[--follow-aliases] [--wait] [-j N] [-v]",
     "add files and folders to an archive",
     "Adds each PATH at the top of ARCHIVE, a folder with everything below it, and makes "
     "ARCHIVE when it does not exist. A file whose path the archive holds already replaces "
     "that entry. Each file keeps its Macintosh type and creator in the archive; a file with a "
     "resource fork is stored in MacBinary form (see MAC FORMS: pellarc help macforms), so that extraction gives "
     "back both forks.",
     {{"--macbinary", "never|smart|always",
       "When a file is stored in MacBinary form: smart (the default) when it has a resource "
       "fork, always for every file, never for none. With never, resource forks are not "
       "stored at all: they are lost, and each file that loses one is named."},
      {"--format", "macbinary|macosx",
       "How a file with a resource fork is stored: macbinary (the default) as one MacBinary "
       "entry; macosx as macOS stores it, the data fork under the file's name and the forks "
       "and Finder information in an AppleDouble entry \"__MACOSX/PATH/._NAME\" (see MAC "
       "FORMS: pellarc help macforms)."},
      {"--follow-aliases", "",
       "Add what an alias (a symbolic link) in a folder points to, instead of leaving it out."},
      kWaitOption,
      {"-j, --threads", "N",
       "Compress on N threads at once (default: one per core). The archive is the same "
       "whatever N is; 1 does everything on one thread."},
      {"-v, --verbose", "", "Name each file as it goes in, with its method and how much it saved."},
      kQuietOption},
     {{"pellarc add backup.zip Documents", "the folder Documents and everything in it"},
      {"pellarc add --macbinary=always old.zip Game", "every file in MacBinary form"},
      {"pellarc add --format=macosx mac.zip Game", "forks kept the way macOS keeps them"}}},

    {"extract",
     "ARCHIVE [ENTRY...] [-x PATTERN]... [-d DIR] [-j] [-p] [-o|-n] [--no-macbinary] "
     "[--keep-macosx] [-v]",
     "extract entries into files and folders",
     "Extracts the entries that the ENTRY arguments select (all of them without any) below "
     "DIR, the current folder by default. Nothing is written outside DIR. Entries in MacBinary "
     "form are split back into their data fork, resource fork and Finder information, which "
     "go into the fork store (see FORK STORES: pellarc help forks). An existing file is never replaced unasked: "
     "on a terminal pellarc asks, elsewhere it keeps the file and says so. ARCHIVE \"-\" reads "
     "the archive from standard input.",
     {{"-d", "DIR", "Extract below DIR, making it when it is missing."},
      {"-j, --junk-paths", "",
       "Put every file straight into DIR, without the folders of its path. Two files of one "
       "name meet the rules for existing files."},
      {"-p, --pipe", "",
       "Write the data of the selected files to standard output, one after the other, and "
       "nothing else; no file is made."},
      {"-o, --overwrite", "", "Replace existing files without asking."},
      {"-n, --no-overwrite", "", "Keep existing files, without asking and without a failure."},
      {"--no-macbinary", "",
       "Leave entries in MacBinary form as they are stored, as .bin files, instead of "
       "splitting them into forks."},
      kKeepMacOSXOption,
      kExcludeOption,
      {"-v, --verbose", "", "Name each file and folder as it is made."},
      kQuietOption,
      {"--threads", "N",
       "Write files on N threads at once (default: as many as the work pays for, up to the "
       "number of cores). What is printed, and every rule above, is the same whatever N is."}},
     {{"pellarc extract photos.zip -d ~/Pictures", "everything, below ~/Pictures"},
      {"pellarc extract src.zip '*.c' -x 'test/*'", "the C files, except those below test/"},
      {"pellarc extract -p notes.zip README.txt | less", "read one file without extracting it"}}},

    {"test", "ARCHIVE [ENTRY...] [-x PATTERN]... [-v] [-j N]", "check entries against their CRC-32",
     "Decompresses the entries that the ENTRY arguments select (all of them without any) and "
     "checks each against its CRC-32 and size, writing nothing. Entries that can't be checked "
     "(encrypted, an unknown method) are named and make the exit status 1. ARCHIVE \"-\" reads "
     "the archive from standard input.",
     {kExcludeOption, {"-v, --verbose", "", "Name each entry that passed."}, kQuietOption,
      {"-j, --threads", "N",
       "Test on N threads at once (default: as many as the work pays for, up to the number of "
       "cores). What is printed is the same whatever N is."}},
     {{"pellarc test download.zip", "is every entry sound?"}}},

    {"delete", "ARCHIVE ENTRY... [-x PATTERN]... [--wait] [-v]", "remove entries from an archive",
     "Removes the entries that the ENTRY arguments select, then compacts the archive so that "
     "their bytes go too.",
     {kExcludeOption, kWaitOption, {"-v, --verbose", "", "Name each entry as it goes."}},
     {{"pellarc delete site.zip '*.bak'", "every .bak file, in any folder"},
      {"pellarc delete site.zip drafts/", "the folder drafts and everything below it"}}},

    {"comment", "ARCHIVE [TEXT] [--wait]", "show or set the archive comment",
     "Without TEXT, prints the archive comment. With TEXT, makes it the archive comment; an "
     "empty TEXT removes it.",
     {kWaitOption},
     {{"pellarc comment site.zip 'Release 2'", "set the comment"}}},

    {"info", "ARCHIVE ENTRY [-x PATTERN]...", "show everything stored about entries",
     "Shows every field of an entry's directory record and of its extra fields, the "
     "Macintosh block decoded. A pattern as ENTRY shows each entry it selects.",
     {kExcludeOption},
     {{"pellarc info app.zip 'Read Me'", "the record of one entry"}}},

    {"repair", "ARCHIVE OUT [-v]", "rebuild a damaged archive into a new one",
     "Rebuilds an archive whose directory is lost, cut off or damaged into the new file OUT, "
     "from the entries its local headers still describe. ARCHIVE is only read and an existing "
     "OUT is never replaced. Each entry that could not be recovered is named with the reason.",
     {{"-v, --verbose", "", "Name the recovered entries too."}, kQuietOption},
     {{"pellarc repair broken.zip fixed.zip", "save what can be saved"}}},

    {"convert", "ARCHIVE OUT --to=macosx|macbinary", "rewrite an archive in the other Mac form",
     "Rewrites ARCHIVE into the new file OUT with its Macintosh files in the other form (see "
     "MAC FORMS: pellarc help macforms), without extracting anything: names, dates, comments, "
     "types, creators and Finder flags are kept, and entries that need no change are copied "
     "without recompressing. ARCHIVE is only read and an existing OUT is never replaced; a "
     "conversion that fails names the entry and leaves no OUT behind.",
     {{"--to", "macosx|macbinary",
       "The form to write: macosx (data fork plus \"__MACOSX/PATH/._NAME\") or macbinary."}},
     {{"pellarc convert old.zip for-mac.zip --to=macosx", "for macOS and every other tool"}}},

    {"help", "[COMMAND]", "explain a command",
     "Without COMMAND, lists the commands; with one, explains it and every option it takes. "
     "`pellarc COMMAND --help` does the same.",
     {},
     {{"pellarc help extract", "the options of extract"}}},
};

// A value written with "|", such as "appledouble|extfs", becomes the list of choices that both
// completion scripts offer for it.
const std::vector<OptionHelp> kGlobalOptionHelps = {
    {"--forks", "appledouble|extfs",
     "Where resource forks and Finder information are kept on disk (see FORK STORES: pellarc help forks); "
     "appledouble by default."},
    {"-q, --quiet", "", "No progress bar and no summary line, for every command."},
    {"-h, --help", "", "Explain the command, or list the commands."},
    {"--version", "", "Print the version."},
};

// Each topic has a short name for "pellarc help NAME", a title used as a heading, and a text whose
// paragraphs are separated by "\n\n". Single newlines inside a paragraph are not given any special
// meaning.
const std::vector<TopicHelp> kTopicHelps = {
    {"patterns", "SELECTING ENTRIES",
     "The ENTRY arguments of list, test, extract, delete and info select entries by their "
     "path in the archive, without regard to letter case. A folder selects everything below "
     "it: \"Photos/\", or \"Photos\" when no entry has that name as a file (delete takes "
     "no such guess: it wants the \"/\").\n\n"
     "An ENTRY with *, ? or [...] is a pattern, as in the shell: * stands for any run of "
     "characters (also across \"/\"), ? for any one character, [abc] for one of those, "
     "[a-z] for one of a range, [!abc] for any other one; a backslash makes the next "
     "character stand for itself. A pattern selects each entry whose path it matches, and "
     "everything below each folder it matches. Quote patterns, so that the shell leaves them "
     "to pellarc.\n\n"
     "-x PATTERN leaves out what PATTERN selects. An ENTRY that selects nothing is named, and "
     "the exit status is 1."},
    {"forks", "FORK STORES",
     "Linux file systems have neither resource forks nor Finder information (type, creator, "
     "Finder flags, creation date), so pellarc keeps them beside the file, in one of two "
     "forms that --forks chooses:\n\n"
     "appledouble (the default): in an AppleDouble file \"._NAME\" beside NAME, as macOS "
     "writes on file systems without forks; files go back and forth with Macs, network "
     "shares and other archivers.\n\n"
     "extfs: the resource fork in \".rsrc/NAME\" and the Finder information in "
     "\".finf/NAME\", the shared-folder layout of classic Macintosh emulators, so that "
     "extracted files appear in an emulated Mac with their forks and types.\n\n"
     "A file whose type and creator follow from its name (notes.txt, photo.jpg) and that has "
     "no resource fork gets no such file."},
    {"macforms", "MAC FORMS",
     "A ZIP entry holds one stream of bytes. A Macintosh file with a resource fork goes into "
     "it in MacBinary form: a 128-byte header with the Finder information and dates, the data "
     "fork, the resource fork. Every entry also carries its type and creator in a Macintosh "
     "extra field. On extraction pellarc splits MacBinary entries into their forks again; "
     "other tools extract them as .bin files that Mac tools can open.\n\n"
     "Archives made by macOS keep forks in \"__MACOSX/PATH/._NAME\" AppleDouble entries "
     "instead, and every tool extracts the plain files; \"pellarc add --format=macosx\" writes "
     "that form, and \"pellarc convert\" turns one form into the other."},
    {"status", "EXIT STATUS",
     "0 on success; 1 when some entries failed, or could not be tested, or an ENTRY selected "
     "nothing; 2 for a usage error or an archive that can't be opened."},
};

// Wraps `text` at `width` columns, each line after `indent`; paragraphs are
// separated by an empty line.
std::string wrap(std::string_view text, size_t indent, size_t width = 79) {
  // Works paragraph by paragraph, then fills each paragraph word by word. An empty text gives an
  // empty result.
  std::string out;
  const std::string margin(indent, ' ');
  size_t start = 0;
  // The "<=" lets an empty text, or a text ending in "\n\n", still pass through once. An empty
  // paragraph adds nothing except its separating newline.
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view paragraph = text.substr(start, end - start);
    // The blank line between paragraphs. The previous paragraph's last line already ended with
    // "\n", so a single "\n" is enough here.
    if (start != 0) out += "\n";
    std::string line;
    size_t i = 0;
    while (i < paragraph.size()) {
      while (i < paragraph.size() && paragraph[i] == ' ') ++i;
      size_t j = paragraph.find(' ', i);
      if (j == std::string_view::npos) j = paragraph.size();
      const std::string_view word = paragraph.substr(i, j - i);
      // Breaks before a word that would pass the width. For example, with indent 8 and a
      // 68-character line, a 3-character word needs 8+68+1+3 = 80 > 79 columns, so it starts a new
      // line. A word longer than the width is never split; it simply stands on a line of its own.
      if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
        out += margin + line + "\n";
        line.clear();
      }
      // An empty word can come from trailing spaces. It is dropped here so that no stray space is
      // left at the end of the line.
      if (!word.empty()) line += (line.empty() ? "" : " ") + std::string(word);
      i = j;
    }
    if (!line.empty()) out += margin + line + "\n";
    // Skips the "\n\n" separator. When no separator is left, end is text.size(), so start passes
    // the size and the loop ends.
    start = end + 2;
  }
  return out;
}

// `lead` and then `text` wrapped, the lines after the first indented to
// stand under the text: a long synopsis stays readable.
std::string hanging(const std::string& lead, std::string_view text, size_t width = 79) {
  // Unlike wrap, this only splits at single spaces and handles one paragraph. The column count
  // starts after the lead.
  std::string out = lead;
  size_t column = lead.size();
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string_view word = text.substr(i, j - i);
    // The first word always goes directly after the lead, even when it is too long. Each later
    // word either starts a new line, indented by the lead's length, or follows a space. With the
    // lead "usage: pellarc extract " (23 columns), every later line begins 23 columns in.
    if (column > lead.size() && column + 1 + word.size() > width) {
      out += "\n" + std::string(lead.size(), ' ');
      column = lead.size();
    } else if (column > lead.size()) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    i = j + 1;
  }
  return out + "\n";
}

// "-d" with "DIR" gives "-d DIR"; "-j, --threads" with "N" gives "-j, --threads N". Only names
// that begin with "--", like "--macbinary", take "=", giving "--macbinary=never|smart|always".
std::string optionLabel(const OptionHelp& option) {
  std::string label = option.names;
  if (*option.value) label += (label.rfind("--", 0) == 0 ? "=" : " ") + std::string(option.value);
  return label;
}

// Each option has its label on its own line, indented 2, and its text wrapped below at indent 8.
std::string optionsText(const std::vector<OptionHelp>& options) {
  std::string out;
  for (const OptionHelp& option : options) {
    out += "  " + optionLabel(option) + "\n" + wrap(option.text, 8);
  }
  return out;
}

// Splits the names at ", ", so "-j, --threads" gives "-j" and "--threads". A single name gives a
// one-element list.
std::vector<std::string> spellings(const OptionHelp& option) {
  std::vector<std::string> names;
  std::string_view rest = option.names;
  while (!rest.empty()) {
    const size_t comma = rest.find(", ");
    names.emplace_back(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
  }
  return names;
}

// The values a completion offers for an option: its alternatives, if any.
std::string choices(const OptionHelp& option) {
  // "never|smart|always" gives "never smart always", a word list that both compgen and zsh accept.
  // Placeholders such as "N" or "DIR" give "", so no value is offered for them.
  std::string value = option.value;
  if (value.find('|') == std::string::npos) return "";
  for (char& c : value) {
    if (c == '|') c = ' ';
  }
  return value;
}

// roff text: a backslash must be doubled, a minus escaped so it stays a
// minus, and a line must not start with a control character.
std::string roff(std::string_view text) {
  // Escaping comes first, so the line-start pass only sees the escaped text. Every escape begins
  // with a backslash, so an escape never looks like a control character there.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  std::string safe;
  bool lineStart = true;
  for (char c : out) {
    // The first character of the text counts as a line start too. For example, ".zip" becomes
    // "\&.zip", which roff prints instead of reading it as a request.
    if (lineStart && (c == '.' || c == '\'')) safe += "\\&";
    safe += c;
    lineStart = c == '\n';
  }
  return safe;
}

// Splits paragraphs at "\n\n" just as wrap does, but emits ".PP" between them instead of a blank
// line. Line filling is left to roff.
std::string roffParagraphs(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (start != 0) out += ".PP\n";
    out += roff(text.substr(start, end - start)) + "\n";
    start = end + 2;
  }
  return out;
}

// Each option becomes a tagged paragraph: the label in bold as the tag, and the text indented
// under it.
std::string roffOptions(const std::vector<OptionHelp>& options) {
  std::string out;
  for (const OptionHelp& option : options) {
    out += ".TP\n.B " + roff(optionLabel(option)) + "\n" + roff(option.text) + "\n";
  }
  return out;
}

}  // namespace

const std::vector<CommandHelp>& CommandHelps() { return kCommandHelps; }
const std::vector<OptionHelp>& GlobalOptionHelps() { return kGlobalOptionHelps; }
const std::vector<TopicHelp>& TopicHelps() { return kTopicHelps; }

// A linear search of the table; none when no command has exactly this name.
const CommandHelp* FindCommandHelp(std::string_view name) {
  for (const CommandHelp& command : kCommandHelps) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

const TopicHelp* FindTopicHelp(std::string_view name) {
  for (const TopicHelp& topic : kTopicHelps) {
    if (name == topic.name) return &topic;
  }
  return nullptr;
}

// Lists commands in table order, then the global options, then the topics.
std::string GeneralHelpText() {
  std::string out =
      "usage: pellarc [global options] COMMAND ARCHIVE [ARGS...]\n"
      "\n"
      "A ZIP archiver that keeps Macintosh resource forks, types, creators and dates.\n"
      "\n"
      "commands:\n";
  for (const CommandHelp& command : kCommandHelps) {
    std::string name = command.name;
    // Pads each name to 9 columns so the summaries line up. "extract" becomes "extract" followed
    // by two spaces.
    name.resize(9, ' ');
    out += "  " + name + command.summary + "\n";
  }
  out += "\nglobal options (before the command):\n" + optionsText(kGlobalOptionHelps);
  out += "\n" + wrap("'pellarc help COMMAND' explains a command and its options; 'pellarc help "
                    "TOPIC' one of these:",
                    0);
  for (const TopicHelp& topic : kTopicHelps) {
    std::string name = topic.name;
    name.resize(9, ' ');
    out += "  " + name + topic.title + "\n";
  }
  return out;
}

// The synopsis hangs under the lead "usage: pellarc NAME ", and the description follows after a
// blank line. The options and examples sections appear only when the record has any.
std::string CommandHelpText(const CommandHelp& command) {
  std::string out = hanging("usage: pellarc " + std::string(command.name) + " ",
                            command.synopsis) +
                    "\n" + wrap(command.description, 0);
  if (!command.options.empty()) out += "\noptions:\n" + optionsText(command.options);
  if (!command.examples.empty()) {
    out += "\nexamples:\n";
    for (const ExampleHelp& example : command.examples) {
      out += "  " + std::string(example.command) + "\n" + wrap(example.text, 8);
    }
  }
  return out;
}

std::string TopicHelpText(const TopicHelp& topic) {
  return std::string(topic.title) + "\n\n" + wrap(topic.text, 0);
}

// The version comes from the PELLARC_VERSION macro by string literal concatenation, so that macro
// must expand to a string literal.
std::string ManPage() {
  std::string out =
      ".TH PELLARC 1 \"\" \"pellarc " PELLARC_VERSION "\" \"User Commands\"\n"
      ".SH NAME\n"
      "pellarc \\- ZIP archiver that keeps Macintosh resource forks and Finder information\n"
      ".SH SYNOPSIS\n";
  // One synopsis line per command. ".br" forces a line break so that each command starts a line of
  // its own.
  for (const CommandHelp& command : kCommandHelps) {
    out += ".B pellarc\n[global options]\n.B " + std::string(command.name) + "\n" +
           roff(command.synopsis) + "\n.br\n";
  }
  // The man page's own description is written here rather than in the tables. Because it goes
  // through roffParagraphs, its "\n\n" breaks become paragraphs.
  out += ".SH DESCRIPTION\n" +
         roffParagraphs("pellarc makes, lists, tests, changes and extracts ZIP archives. It "
                        "keeps every data fork, resource fork, type, creator, Finder flag and "
                        "date of classic Macintosh files, and the archives it writes open with "
                        "any ZIP tool.");
  out += ".SH COMMANDS\n";
  for (const CommandHelp& command : kCommandHelps) {
    out += ".SS " + std::string(command.name) + " " + roff(command.synopsis) + "\n" +
           roffParagraphs(command.description);
    if (!command.options.empty()) out += ".PP\nOptions:\n" + roffOptions(command.options);
    for (const ExampleHelp& example : command.examples) {
      out += ".PP\n" + roff(example.text) + ":\n.RS\n.B " + roff(example.command) + "\n.RE\n";
    }
  }
  // The topics follow as sections of their own, each headed by its title.
  out += ".SH GLOBAL OPTIONS\nThey stand before the command.\n" + roffOptions(kGlobalOptionHelps);
  for (const TopicHelp& topic : kTopicHelps) {
    out += ".SH " + std::string(topic.title) + "\n" + roffParagraphs(topic.text);
  }
  return out;
}

// The script takes the first word that does not start with "-" as the command. A word of the form
// --OPT=VAL completes VAL from that option's choices, and the word after -d completes folders.
// Otherwise it offers option words when there is no command yet, when the command is help, or when
// the word starts with "-"; in every other case it offers files.
std::string BashCompletion() {
  std::string out =
      "# bash completion for pellarc, made from its help text\n"
      "_pellarc() {\n"
      "  local cur prev cmd i\n"
      "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case \"${COMP_WORDS[i]}\" in -*) ;; *) cmd=\"${COMP_WORDS[i]}\"; break ;; esac\n"
      "  done\n"
      "  if [[ \"$cur\" == --*=* ]]; then\n"
      "    local opt=\"${cur%%=*}\" val=\"${cur#*=}\" values=\n"
      "    case \"$opt\" in\n";
  // Adds one case arm per spelling, and only for options that have choices. The global options
  // come first, so if a spelling appeared twice, bash would take the first arm.
  auto addChoices = [&out](const std::vector<OptionHelp>& options) {
    for (const OptionHelp& option : options) {
      if (choices(option).empty()) continue;
      for (const std::string& name : spellings(option)) {
        out += "      " + name + ") values=\"" + choices(option) + "\" ;;\n";
      }
    }
  };
  addChoices(kGlobalOptionHelps);
  for (const CommandHelp& command : kCommandHelps) addChoices(command.options);
  out +=
      "    esac\n"
      "    COMPREPLY=($(compgen -W \"$values\" -- \"$val\"))\n"
      "    return\n"
      "  fi\n"
      "  case \"$prev\" in\n"
      "    -d) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
      "  esac\n"
      "  local words\n"
      "  case \"$cmd\" in\n";
  std::string commandNames;
  for (const CommandHelp& command : kCommandHelps) {
    commandNames += (commandNames.empty() ? "" : " ") + std::string(command.name);
    std::string names = "--help";
    for (const OptionHelp& option : command.options) {
      for (const std::string& name : spellings(option)) {
        // Options with choices are offered with a trailing "=". The script then keeps the cursor
        // there (nospace), so the value can be completed in the same word.
        names += " " + name + (choices(option).empty() ? "" : "=");
      }
    }
    // Help completes command names instead of options. Help is the last record, so commandNames
    // holds every command, help included, by the time it is reached.
    if (std::string_view(command.name) == "help") names = commandNames;
    out += "    " + std::string(command.name) + ") words=\"" + names + "\" ;;\n";
  }
  std::string globals;
  for (const OptionHelp& option : kGlobalOptionHelps) {
    for (const std::string& name : spellings(option)) {
      globals += " " + name + (choices(option).empty() ? "" : "=");
    }
  }
  // The arm for an empty command, used before any command word: the command names and the global
  // options.
  out += "    \"\") words=\"" + commandNames + globals + "\" ;;\n";
  out +=
      "  esac\n"
      "  if [[ -z \"$cmd\" || \"$cmd\" == help || \"$cur\" == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
      "    [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace\n"
      "  else\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "    compopt -o filenames\n"
      "  fi\n"
      "}\n"
      "complete -F _pellarc pellarc\n";
  return out;
}

// Builds one _arguments spec per spelling of each option. Each spec's description is the first
// sentence of the option's help text.
std::string ZshCompletion() {
  // Brackets, colons and quotes in a description would end it early for zsh.
  auto plain = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '[' || c == ']' || c == ':' || c == '\'' || c == '\\') continue;
      out += c;
    }
    // Cuts the text at the first ". ", keeping only its first sentence, to keep the description
    // short.
    const size_t stop = out.find(". ");
    return stop == std::string::npos ? out : out.substr(0, stop);
  };
  auto specs = [&plain](const std::vector<OptionHelp>& options) {
    std::string out;
    for (const OptionHelp& option : options) {
      for (const std::string& name : spellings(option)) {
        std::string spec = name;
        // In a zsh spec, "=" lets a long option's value follow after "=" or as the next word. "+"
        // lets a short option's value follow directly or as the next word.
        if (*option.value) spec += name.rfind("--", 0) == 0 ? "=" : "+";
        spec += "[" + plain(option.text) + "]";
        if (!choices(option).empty()) {
          // A value with choices offers those words. DIR completes folders only. Any other value
          // gets its placeholder as the message and no completion.
          spec += ":value:(" + choices(option) + ")";
        } else if (std::string_view(option.value) == "DIR") {
          spec += ":folder:_files -/";
        } else if (*option.value) {
          spec += ":" + std::string(option.value) + ":";
        }
        // Each spec is single-quoted, which plain keeps intact by removing quotes, and continued
        // onto the next line with a backslash.
        out += " \\\n    '" + spec + "'";
      }
    }
    return out;
  };
  std::string out =
      "#compdef pellarc\n"
      "# zsh completion for pellarc, made from its help text\n"
      "_pellarc() {\n"
      "  local -a commands\n"
      "  commands=(\n";
  for (const CommandHelp& command : kCommandHelps) {
    out += "    '" + std::string(command.name) + ":" + plain(command.summary) + "'\n";
  }
  // "-C" lets the states rewrite the context. The first argument goes to the command state;
  // everything after it goes to the per-command arguments, with $line[1] holding the command.
  out += "  )\n  local curcontext=\"$curcontext\" state line\n  _arguments -C" +
         specs(kGlobalOptionHelps) +
         " \\\n    '1:command:->command' \\\n    '*::argument:->argument'\n"
         "  case $state in\n"
         "    command) _describe -t commands 'pellarc command' commands ;;\n"
         "    argument)\n"
         "      case $line[1] in\n";
  for (const CommandHelp& command : kCommandHelps) {
    if (std::string_view(command.name) == "help") {
      out += "        help) _describe -t commands 'pellarc command' commands ;;\n";
      continue;
    }
    // Every other command completes --help, its own options, and files for all remaining
    // arguments.
    out += "        " + std::string(command.name) + ") _arguments '--help[explain the command]'" +
           specs(command.options) + " \\\n    '*:file:_files' ;;\n";
  }
  out +=
      "      esac ;;\n"
      "  esac\n"
      "}\n"
      "_pellarc \"$@\"\n";
  return out;
}

}  // namespace cli

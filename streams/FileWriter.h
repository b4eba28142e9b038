#pragma once
// Writes a file's data fork as a SeqDataOutputStream.
//
// The binary stream does not report a failed write, so the writer counts every
// byte it is given (`written`, never reset) and trusts the file only when its
// length equals that count, at Flush and at Close: a full disk shows as a
// mismatch. Open empties the data fork. Meant for one pass.
//
// A writer for a new file (NewFile) makes the file itself at Open and fails
// when anything is in its place, a link included, so it never writes through
// one; the permission bits and modification time it is given go onto the open
// file at Close, which spares extracting many small files a look-up of each
// path after the fact.
#include <cstdint>
#include <optional>

#include "platform/BinaryStream.h"
#include "platform/FolderItem.h"
#include "streams/SeqDataOutputStream.h"

class FileWriter : public SeqDataOutputStream {
 public:
  explicit FileWriter(FolderItem f);

  struct NewFile {
    // As FolderItem::SetPermissions takes them.
    std::optional<uint32_t> mode;
    std::optional<int64_t> unixTime;
  };
  FileWriter(FolderItem f, NewFile attributes);
  ~FileWriter() override;

  bool Write(std::string_view data) override;
  bool Open() override;
  bool Close() override;
  void GetErrorDescription(int32_t& code, std::string& text) override;
  // Counts the skipped bytes and extends the file to cover them; the next
  // write lands after them.
  bool Skip(int32_t count) override;
  void ClearError() override { error = false; }
  bool Flush() override;

  int32_t Written() const { return written; }
  // Whether Open made the file of a NewFile writer: then a failure is this
  // writer's to clean up, and nothing that was there before was touched.
  bool MadeNewFile() const { return made; }

 private:
  BinaryStream& stream(const char* operation);
  bool lengthMatches();

  FolderItem f;
  std::optional<NewFile> newFile;
  bool error = false;
  bool made = false;
  BinaryStreamPtr bs;
  int32_t written = 0;
};

// The first state of every file a writer touches, kept once: before the
// program writes a tool's file for the first time, a copy of it is made
// beside it ("<file>.original") and recorded in the data folder's
// "originals.json" (per tool: each file, whether it existed, its size,
// SHA-256 and mode). A file that did not exist is recorded as absent.
//
// After each write the record also holds what the program wrote: per file,
// the SHA-256 of the whole file and of every owned member's value (never a
// value in the clear, since some are keys). The undo reverts only members
// whose value is still the one written, so nothing the user changed since
// is lost.
//
// Every function here reads, changes and writes the record whole; callers
// hold the data folder's write lock (support/write_lock.h) around the whole
// configure or undo, so processes running at once lose nothing.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "configurator/writers/owned_members.h"
#include "platform/platform.h"
#include "support/json.h"
#include "files/write_lock.h"
#include "support/result.h"
#include "tools/tool.h"

namespace qv {

// What the program last wrote into one file.
struct WrittenValues {
  // Of the whole file after the write, while the file holds nothing but
  // the first state and the program's writes; empty after an edit between
  // two configures.
  std::string fileSha256;
  std::map<std::string, std::string> members;  // member path -> digest (memberDigests)
};

// One recorded file of a tool.
struct KeptFile {
  std::filesystem::path path;
  std::string role;  // the file's row in the owned-members table
  bool existed = false;
  std::int64_t size = 0;
  std::string sha256;                  // of the kept copy
  std::optional<unsigned> mode;        // the first state's permission bits
  std::optional<WrittenValues> ours;   // none in records of older versions
};

struct KeptTool {
  std::vector<KeptFile> files;
  // True while values the program wrote are in the tool's files: what the
  // undo button offers.
  bool configured = false;
};

// "<file>.original".
std::filesystem::path originalCopyPath(const std::filesystem::path& file);

// "originals.json" in the data folder.
std::filesystem::path originalsFile(const Platform& platform);

// A configure between keeping the first state and recording what it wrote.
struct ConfigureRecord {
  std::string appID;  // empty: the tool has no owned-members row
  Json record;        // the whole of "originals.json" as it will be saved
  std::vector<LocatedFile> files;
  std::map<std::string, std::optional<std::string>> before;  // each file's bytes before the write
  std::vector<std::filesystem::path> newCopies;              // ".original" copies made by this configure
  bool retaken = false;  // first states taken anew over older ones
  Json previous;         // "originals.json" as it was before this configure
  bool recordExisted = false;
  // Per file: it held nothing but the first state and the program's last
  // write just before this write (so the undo may put the first state back whole).
  std::map<std::string, bool> pristine;
};

// Keeps the first state of every file the tool's writer touches for this
// configuration path. Files recorded earlier are left alone while the tool
// is configured; after an undo that left none of the program's values
// (so the files are the user's again) the first state is taken anew. Never
// records a state holding the program's values as a first state. Fails
// with "无法保存原始配置副本: %w" when a copy cannot be made; then nothing
// may be written to the tool.
Result<ConfigureRecord> keepFirstState(const Platform& platform, const Tool& tool,
                                       const std::filesystem::path& configPath);

// Write-ahead, before the writer changes the first byte of a tool's file:
// saves the first states and, per file, "a write is starting" with the
// file's digest before it, and marks the tool as configured. A crash from
// here on leaves a record the undo settles (settleInterruptedWrite). Fails
// with "无法保存原始配置副本: %w"; then nothing may be written to the tool.
Status beginWrite(const WriteLock& held, ConfigureRecord& round);

// After the writer: records what it wrote into each file that changed (or
// every file when it succeeded) and marks the tool as configured. A writer
// that failed before changing anything leaves "originals.json" as it was
// and the copies made for it are removed. Fails with
// "无法保存原始配置副本: %w".
Status recordConfigure(const Platform& platform, const WriteLock& held, ConfigureRecord& round,
                       bool writerSucceeded);

// A configure that started writing and never recorded its end (killed,
// or its record could not be saved): every file that differs from its
// state before that write counts as holding the program's values, the old
// ones and the new alike. Nothing to do when no write is pending.
Status settleInterruptedWrite(const Platform& platform, const WriteLock& held, const Tool& tool);

// ".original" copies beside the tool's files with no record of them (left
// by a configure that ended before its record was saved): recorded as the
// first states, every owned member counting as the program's. Returns
// whether any was adopted; without the data folder's lock (`saveUnder`
// null) it only looks.
Result<bool> adoptUnrecordedCopies(const Platform& platform, const Tool& tool,
                                   const std::filesystem::path& configPath, const WriteLock* saveUnder);

// The tool's record, or nullopt when nothing was ever kept for it.
std::optional<KeptTool> keptState(const Platform& platform, const std::string& appID);

// After an undo: the files whose values of the program are all gone now.
// The tool stays configured while any other file still holds some.
Status recordUndo(const Platform& platform, const WriteLock& held, const std::string& appID,
                  const std::vector<std::filesystem::path>& cleared);

}  // namespace qv

// Folder searches in the shape of the Windows find-first/find-next calls.
//
// A pattern is a Linux path whose last component is a mask with '*' and '?'
// ("/home/me/Photos/*.*"). Matches come back sorted by name without regard
// to case, "." and ".." first, so the same folder always gives the same
// order. Every record carries an 8.3 alternate name made the way Windows
// makes them, since the disc's ISO 9660 names depend on it.
//
// Only regular files and folders are reported. Sockets, pipes and device
// nodes cannot be burnt (reading a pipe would block), and a symbolic link to
// a folder is left out so that a link to a parent cannot make a folder walk
// endless; a link to a file is reported as the file it points to, and a
// dangling link not at all. A folder listing can instead keep every link as
// a link, or follow links to folders too (see LinkHandling).
#pragma once

#include <dirent.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

struct FindSearch;
using HFIND = FindSearch*;  // nullptr: no search (nothing matched)

HFIND FindFirstFileW(std::u16string_view pattern, WIN32_FIND_DATAW& data);
bool FindNextFileW(HFIND search, WIN32_FIND_DATAW& data);
HFIND FindFirstFileA(std::string_view pattern, WIN32_FIND_DATAA& data);
bool FindNextFileA(HFIND search, WIN32_FIND_DATAA& data);
void FindClose(HFIND search);

// The record of the one file or folder a path names, with '*', '?', '[' and
// backslashes in its last component taken as they are (else the entry that
// differs only in letter case). False when there is none.
bool FindFileByName(std::u16string_view path, WIN32_FIND_DATAW& data);
bool FindFileByName(std::string_view path, WIN32_FIND_DATAA& data);

// What a folder listing makes of symbolic links.
enum class LinkHandling : uint8_t {
  AsSearch,  // as the find-first search: a link to a file is that file; others are left out
  Keep,      // every link is an entry of its own (FILE_ATTRIBUTE_REPARSE_POINT), whatever it points to
  Follow,    // a link is what it points to, a folder included; a dangling link is left out
};

// A symbolic link as a listing keeps it: its text and what it points to on
// this machine now.
struct SymbolicLink {
  std::string text;          // the link's own bytes, as readlink gives them
  uint32_t targetMode = 0;   // st_mode of what it points to; 0: nothing (dangling)
  uint64_t targetDevice = 0;
  uint64_t targetInode = 0;
};

// The record fields of what a path names, links followed; false when it
// is neither a file nor a folder.
bool ReadFileRecord(const std::string& path, FindRecordHeader& data);

// One entry of a folder listing: the find record's fields, with the names
// held by the listing (FolderListing) rather than in the record's fixed
// fields.
struct FolderEntry : FindRecordHeader {
  std::u16string_view name;
  char alternateName[13] = {};         // ASCII, NUL-ended; empty for a name that is a valid 8.3 name
  const SymbolicLink* link = nullptr;  // set for a link kept as a link

  // The find record of the entry.
  void ToFindData(WIN32_FIND_DATAW& data) const;
};

// A folder's entries in listing order, held in blocks of a few hundred
// kilobytes, each with its entries' names (a folder of 200,000 entries of 24
// characters lists in about 38 MB). A walk takes a listing's entries once
// and gives each block back as soon as it has taken it (TakeMatches), so
// that a large folder and what the walk makes of it are not held whole at
// the same time.
class FolderListing {
 public:
  struct Block;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FolderEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const FolderEntry*;
    using reference = const FolderEntry&;

    const_iterator() = default;
    reference operator*() const;
    pointer operator->() const { return &**this; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& other) const { return block_ == other.block_ && index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return !(*this == other); }

   private:
    friend class FolderListing;
    const_iterator(const std::unique_ptr<Block>* block, size_t index) : block_(block), index_(index) {}
    const std::unique_ptr<Block>* block_ = nullptr;
    size_t index_ = 0;
  };

  FolderListing();
  ~FolderListing();
  FolderListing(FolderListing&&) noexcept;
  FolderListing& operator=(FolderListing&&) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return {blocks_.data(), 0}; }
  const_iterator end() const { return {blocks_.data() + blocks_.size(), 0}; }

  // Hands take each entry in order, giving each block back once its
  // entries are taken, until take returns false; the listing is empty
  // afterwards. False when take stopped it.
  bool TakeAll(const std::function<bool(const FolderEntry&)>& take);

 private:
  friend struct FolderListingBuilder;
  std::vector<std::unique_ptr<Block>> blocks_;  // none empty
  std::vector<std::unique_ptr<SymbolicLink>> links_;
  size_t size_ = 0;
};

// Every file and folder of a folder ("." and ".." left out), read once, in
// the order and with the records (alternate names included) that a search
// for "*.*" gives. False when the folder cannot be opened.
// Links are taken as the links argument asks.
bool ListFolder(std::u16string_view folder, FolderListing& entries, LinkHandling links = LinkHandling::AsSearch);

// Calls take(folder descriptor, entry) for each entry of a folder but "."
// and "..", so that entries can be looked at relative to the folder and not
// by their full paths, and then done(folder descriptor), if given, while the
// folder is still open. False when the folder cannot be opened.
bool ForEachFolderEntry(const std::string& folder, const std::function<void(int, const dirent&)>& take,
                        const std::function<void(int)>& done = {});

// The same entries as ListFolder, in the same order, by name and kind only:
// cheaper where the file system tells files and folders apart itself.
// Entries the listing leaves out (a pipe, a device, a link it cannot take)
// come with the reason, and are neither files nor folders.
struct FolderEntryKind {
  std::u16string_view name;
  bool isFolder = false;
  bool isLink = false;             // a link kept as a link
  std::string_view leftOutReason;  // empty for an entry that is listed
};

// A folder's entries by kind. The names are held in one block, which the
// entries view (a folder of 200,000 entries of 24 characters lists in about
// 18 MB, not 50), so a listing stays where it is made.
class FolderKinds {
 public:
  FolderKinds() = default;
  FolderKinds(const FolderKinds&) = delete;
  FolderKinds& operator=(const FolderKinds&) = delete;

  const std::vector<FolderEntryKind>& Entries() const { return entries_; }

 private:
  friend bool ListFolderKinds(std::u16string_view folder, FolderKinds& listing, LinkHandling links);
  std::u16string names_;
  std::deque<std::string> reasons_;  // (a deque keeps its strings in place as it grows)
  std::vector<FolderEntryKind> entries_;
};

// Lists a folder into listing, replacing what it held. False when the
// folder cannot be opened.
bool ListFolderKinds(std::u16string_view folder, FolderKinds& listing, LinkHandling links = LinkHandling::AsSearch);

// The entries of a listing that a search for mask would give: with '*' or
// '?' (and not literal) every match, otherwise the entry of exactly that
// name, else the one that differs only in letter case.
std::vector<const FolderEntry*> SelectMatches(const FolderListing& entries, std::u16string_view mask,
                                              bool literal = false);

// Hands take the entries that SelectMatches would give, in order, until
// take returns false, and gives the listing's blocks back as it goes (the
// listing is empty afterwards). False when take stopped it.
bool TakeMatches(FolderListing& entries, std::u16string_view mask,
                 const std::function<bool(const FolderEntry&)>& take);

// Closes a search when it goes out of scope.
struct FindCloser {
  void operator()(FindSearch* search) const { FindClose(search); }
};
using FindGuard = std::unique_ptr<FindSearch, FindCloser>;

// True when the name already is a valid 8.3 name (any letter case), so that
// Windows would report no alternate name for it.
bool IsValidShortName(std::u16string_view name);

// Alternate names for the names of one folder, in the order given: empty for
// valid 8.3 names, otherwise BASE~N.EXT with N as small as keeps the alias
// unique among the folder's names and the aliases given before it.
// (Aliases are ASCII.)
std::vector<std::string> MakeShortNames(const std::vector<std::u16string>& names);
std::vector<std::string> MakeShortNames(const std::vector<std::u16string_view>& names);

// Puts a name into a find record's field of capacity units, cut to fit and
// ended by a NUL.
void SetName(WCHAR* field, size_t capacity, std::u16string_view name);
void SetName(WCHAR* field, size_t capacity, std::string_view asciiName);

// Windows mask matching, case-insensitive: '*' any run, '?' one character,
// "*.*" everything.
bool MatchesMask(std::u16string_view name, std::u16string_view mask);

// Narrow record of a wide one (names in the system code page).
WIN32_FIND_DATAA ToNarrowFindData(const WIN32_FIND_DATAW& wide);
// Wide record of a narrow one.
WIN32_FIND_DATAW ToWideFindData(const WIN32_FIND_DATAA& narrow);

}  // namespace platform

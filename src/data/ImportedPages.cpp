/*
 * Stores imported pages as string views into memory the list owns: whole export buffers registered
 * through keep, and 64 KiB copy blocks filled from the front. add accepts views into the source
 * kept last without copying; addCopying looks through every kept source and copies only text found
 * in none of them. The copy constructor re-adds each page, so its text lands in the new list's own
 * blocks. Moves and append hand over the owning unique_ptrs, and the bytes stay where they are, so
 * existing views remain valid.
 */
#include "data/ImportedPages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace {
// Copies are made into blocks of this size; a longer text gets a block of its own.
constexpr std::size_t blockSize = 64 * 1024;
} // namespace

// Record strings never lie in a kept source, so each title and address here is copied into the
// list's blocks.
ImportedPages::ImportedPages(std::initializer_list<PageRecord> records) {
    pages_.reserve(records.size());
    for (const PageRecord& record : records)
        add(record);
}

ImportedPages::ImportedPages(const std::vector<PageRecord>& records) {
    pages_.reserve(records.size());
    for (const PageRecord& record : records)
        add(record);
}

// The new list has no sources, so every non-empty text is copied and none points into `other`.
ImportedPages::ImportedPages(const ImportedPages& other) {
    pages_.reserve(other.size());
    for (const Page& page : other)
        add(page.title, page.url, page.visitedAt);
}

ImportedPages& ImportedPages::operator=(const ImportedPages& other) {
    // The copy is built before it is moved in, so this list's old blocks are released only after
    // it exists.
    if (this != &other)
        *this = ImportedPages(other);
    return *this;
}

ImportedPages::ImportedPages(ImportedPages&& other) noexcept
    : pages_(std::exchange(other.pages_, {})), sources_(std::exchange(other.sources_, {})),
      blocks_(std::exchange(other.blocks_, {})), free_(std::exchange(other.free_, nullptr)),
      left_(std::exchange(other.left_, 0)), lastSource_(std::exchange(other.lastSource_, nullptr)),
      lastSourceEnd_(std::exchange(other.lastSourceEnd_, nullptr)) {}

ImportedPages& ImportedPages::operator=(ImportedPages&& other) noexcept {
    if (this != &other) {
        pages_ = std::exchange(other.pages_, {});
        sources_ = std::exchange(other.sources_, {});
        blocks_ = std::exchange(other.blocks_, {});
        free_ = std::exchange(other.free_, nullptr);
        left_ = std::exchange(other.left_, 0);
        lastSource_ = std::exchange(other.lastSource_, nullptr);
        lastSourceEnd_ = std::exchange(other.lastSourceEnd_, nullptr);
    }
    return *this;
}

// Registering a source also makes it the one add checks inline, so pages read from it next are
// stored without copying.
std::string_view ImportedPages::keep(std::unique_ptr<char[]> bytes, std::size_t size) {
    std::string_view text(bytes.get(), size);
    sources_.push_back(Block{std::move(bytes), size});
    lastSource_ = text.data();
    lastSourceEnd_ = text.data() + text.size();
    return text;
}

// Scans every kept source in turn; text counts as kept only when it lies wholly inside one of
// them.
bool ImportedPages::isKept(std::string_view text) const {
    // Compared as addresses in one order, which std::less gives for any two pointers.
    std::less<const char*> before;
    for (const Block& source : sources_) {
        const char* start = source.bytes.get();
        if (!before(text.data(), start) && !before(start + source.size, text.data() + text.size()))
            return true;
    }
    return false;
}

std::string_view ImportedPages::copy(std::string_view text) {
    // Empty text needs no storage and becomes an empty view.
    if (text.empty())
        return {};
    // Text over 16384 bytes gets its own block of exactly its size. For example, a 20000-byte
    // address takes a 20000-byte block and leaves free_ and left_ alone, so the current block's
    // room stays usable.
    if (text.size() > blockSize / 4) {
        auto bytes = std::make_unique_for_overwrite<char[]>(text.size());
        std::memcpy(bytes.get(), text.data(), text.size());
        blocks_.push_back(Block{std::move(bytes), text.size()});
        return {blocks_.back().bytes.get(), text.size()};
    }
    // When the text does not fit, a new 64 KiB block is started and the old one's tail is left
    // unused: with left_ at 100 and a 300-byte title, those 100 bytes are skipped.
    if (left_ < text.size()) {
        blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(blockSize), blockSize});
        free_ = blocks_.back().bytes.get();
        left_ = blockSize;
    }
    std::memcpy(free_, text.data(), text.size());
    std::string_view copied(free_, text.size());
    free_ += text.size();
    left_ -= text.size();
    return copied;
}

void ImportedPages::addCopying(std::string_view title, std::string_view url, platform::Date visitedAt) {
    if (!isKept(title))
        title = copy(title);
    if (!isKept(url))
        url = copy(url);
    pages_.push_back(Page{title, url, visitedAt});
}

void ImportedPages::append(ImportedPages&& other) {
    // A list with nothing yet simply takes the other whole, including its current block's free
    // room.
    if (pages_.empty() && sources_.empty() && blocks_.empty()) {
        *this = std::move(other);
        return;
    }
    pages_.insert(pages_.end(), other.pages_.begin(), other.pages_.end());
    for (Block& source : other.sources_)
        sources_.push_back(std::move(source));
    // The other list's blocks join these; new copies keep going where this list's did.
    for (Block& block : other.blocks_)
        blocks_.push_back(std::move(block));
    // Resetting `other` drops views into blocks it no longer owns.
    other = ImportedPages();
}

void ImportedPages::keepNewest(std::size_t most) {
    // Sorted by time, newest first; stable, so times 5, 9, 5 give 9 and then the two fives in
    // their original order.
    std::stable_sort(pages_.begin(), pages_.end(),
                     [](const Page& a, const Page& b) { return a.visitedAt > b.visitedAt; });
    if (pages_.size() > most)
        pages_.resize(most);
}

// Makes one owned string pair per page; the views are not used after this returns.
std::vector<PageRecord> ImportedPages::records() const {
    std::vector<PageRecord> out;
    out.reserve(pages_.size());
    for (const Page& page : pages_)
        out.push_back(page.record());
    return out;
}

#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "data/Models.h"
#include "platform/Date.h"

// The pages an import read: each title and address a view into text the list owns, so a
// reader makes no string of its own for each entry. Views into a source the list keeps
// (the bytes of an export file) cost nothing; other text is copied into the list's own
// blocks. Strings are made only when pages join a profile (`record`).
class ImportedPages {
public:
    struct Page {
        std::string_view title;
        std::string_view url;
        platform::Date visitedAt = 0;

        PageRecord record() const { return PageRecord{std::string(title), std::string(url), visitedAt}; }
        bool operator==(const Page&) const = default;
    };
    using const_iterator = std::vector<Page>::const_iterator;

    ImportedPages() = default;
    ImportedPages(std::initializer_list<PageRecord> records);
    explicit ImportedPages(const std::vector<PageRecord>& records);
    ImportedPages(const ImportedPages& other);
    ImportedPages& operator=(const ImportedPages& other);
    // The moved-from list is left empty, without a block to copy into.
    ImportedPages(ImportedPages&& other) noexcept;
    ImportedPages& operator=(ImportedPages&& other) noexcept;

    // Keeps `bytes` for as long as the list lives, so pages may point into them.
    std::string_view keep(std::unique_ptr<char[]> bytes, std::size_t size);

    // Adds a page. Text that does not lie in a kept source is copied into the list.
    void add(std::string_view title, std::string_view url, platform::Date visitedAt) {
        // Most pages point into the source kept last, which is checked here, in line.
        if (inLastSource(title) && inLastSource(url))
            pages_.push_back(Page{title, url, visitedAt});
        else
            addCopying(title, url, visitedAt);
    }
    void add(const PageRecord& record) { add(record.title, record.url, record.visitedAt); }
    // Moves the other list's pages and the text they point into to the end of this one.
    void append(ImportedPages&& other);
    void reserve(std::size_t pages) { pages_.reserve(pages); }

    // Newest first; on equal times the order stays. Then only the first `most` are kept.
    void keepNewest(std::size_t most);

    std::size_t size() const { return pages_.size(); }
    bool empty() const { return pages_.empty(); }
    const Page& operator[](std::size_t i) const { return pages_[i]; }
    const Page& front() const { return pages_.front(); }
    const Page& back() const { return pages_.back(); }
    const_iterator begin() const { return pages_.begin(); }
    const_iterator end() const { return pages_.end(); }
    std::vector<PageRecord> records() const;

    bool operator==(const ImportedPages& other) const { return pages_ == other.pages_; }

private:
    bool inLastSource(std::string_view text) const {
        // Compared as addresses in one order, which std::less gives for any two pointers.
        std::less<const char*> before;
        return !before(text.data(), lastSource_) && !before(lastSourceEnd_, text.data() + text.size());
    }
    void addCopying(std::string_view title, std::string_view url, platform::Date visitedAt);
    bool isKept(std::string_view text) const;
    std::string_view copy(std::string_view text);

    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    std::vector<Page> pages_;
    // The kept sources, then the blocks copies were made into. Moving a list moves the
    // blocks' pointers only, so its views stay good.
    std::vector<Block> sources_;
    std::vector<Block> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    // The bytes of the source kept last, or none.
    const char* lastSource_ = nullptr;
    const char* lastSourceEnd_ = nullptr;
};

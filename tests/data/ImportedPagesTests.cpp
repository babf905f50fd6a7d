// The pages of an import point into text their list owns: they must read the same after
// the list is moved, copied or joined to another, whether the text is a kept source or
// copied into the list's own blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "data/ImportedPages.h"

namespace {

std::unique_ptr<char[]> bytesOf(const std::string& text) {
    auto bytes = std::make_unique<char[]>(text.size());
    std::memcpy(bytes.get(), text.data(), text.size());
    return bytes;
}

// A list with pages in a kept source and pages copied from passing text, long and short.
ImportedPages listNamed(const std::string& name) {
    ImportedPages pages;
    std::string source = "Title " + name + " https://" + name + ".example/";
    std::string_view kept = pages.keep(bytesOf(source), source.size());
    pages.add(kept.substr(0, kept.find(' ', 6)), kept.substr(kept.find("https")), 1);
    for (int i = 0; i < 3000; ++i) {
        std::string title = name + " copied " + std::to_string(i);
        std::string url = "https://" + name + ".example/" + std::string(i % 7 ? 10 : 20000, 'p');
        pages.add(title, url, i);
    }
    return pages;
}

void expectList(const ImportedPages& pages, const std::string& name, std::size_t from = 0) {
    ASSERT_GE(pages.size(), from + 3001);
    EXPECT_EQ(pages[from].title, "Title " + name);
    EXPECT_EQ(pages[from].url, "https://" + name + ".example/");
    EXPECT_EQ(pages[from + 2000].title, name + " copied 1999");
    EXPECT_EQ(pages[from + 2000].url.size(), std::string("https://" + name + ".example/").size() + 10);
    EXPECT_EQ(pages[from + 2941].url.size(), std::string("https://" + name + ".example/").size() + 20000);
}

TEST(ImportedPages, KeepTheirTextThroughMovesCopiesAndJoins) {
    ImportedPages first = listNamed("first");
    ImportedPages moved = std::move(first);
    EXPECT_TRUE(first.empty());
    // The emptied list starts afresh: nothing it adds lands in the blocks it gave away.
    first.add("Again", "https://again.example/", 0);
    expectList(moved, "first");
    EXPECT_EQ(first[0].title, "Again");
    // Text in the source the moved list now keeps is copied by the emptied one.
    first.add(moved[0].title, moved[0].url, 0);

    ImportedPages copy = moved;
    moved = ImportedPages();
    expectList(copy, "first");
    EXPECT_EQ(first[1].title, "Title first");
    EXPECT_EQ(first[1].url, "https://first.example/");
    EXPECT_EQ(copy, listNamed("first"));

    ImportedPages joined = listNamed("second");
    joined.append(std::move(copy));
    joined.add("Last", "https://last.example/", 5000);
    expectList(joined, "second");
    expectList(joined, "first", 3001);
    EXPECT_EQ(joined.back().title, "Last");
    EXPECT_EQ(joined.records()[3001], (PageRecord{"Title first", "https://first.example/", 1}));

    joined.keepNewest(2);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].title, "Last");
    EXPECT_EQ(joined[1].title, "second copied 2999"); // the first of two equal times
}

} // namespace

// The reader extraction's result, a string the page's script returns: an article, no
// article, or the reader's error, and nothing else.
#include "chrome/ReaderArticle.h"
#include "targets/Check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string result(fuzz::text(data, size));
    try {
        auto article = chrome::ReaderArticle::fromResult(result);
        fuzz::require(article.has_value() == (size < chrome::ReaderArticle::maximumResultBytes),
                      "a result below the limit is decoded");
    } catch (const platform::Error& error) {
        fuzz::require(error.domain() == "VannicOstrel.Reader", "failures are the reader's");
    }
    return 0;
}

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "res/Resources.h"
#include "tests/support/Files.h"

namespace {

std::string_view Text(const ResourceData* resource) {
    return {reinterpret_cast<const char*>(resource->data), resource->size};
}

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::uint32_t BigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// A PNG starts with its signature and then the IHDR chunk, whose first fields are the width and
// the height; that is all a browser needs to lay the picture out.
::testing::AssertionResult ReadPngSize(const ResourceData* resource, PngSize& size) {
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (resource == nullptr) return ::testing::AssertionFailure() << "no resource";
    if (resource->size < 33) return ::testing::AssertionFailure() << "too short for a PNG";
    if (std::string_view(reinterpret_cast<const char*>(resource->data), 8) !=
        std::string_view(reinterpret_cast<const char*>(kSignature), 8)) {
        return ::testing::AssertionFailure() << "no PNG signature";
    }
    if (BigEndian32(resource->data + 8) != 13 || Text(resource).substr(12, 4) != "IHDR") {
        return ::testing::AssertionFailure() << "first chunk is not IHDR";
    }
    size.width = BigEndian32(resource->data + 16);
    size.height = BigEndian32(resource->data + 20);
    return ::testing::AssertionSuccess();
}

TEST(WaitingPage, CarriesTheTitleTextsAndScriptCalls) {
    const ResourceData* page = FindResource(L"HTML", 104);
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->contentType, "text/html");
    const std::string_view html = Text(page);
    for (std::string_view needle : {
             "<!DOCTYPE html>",
             "<meta charset=\"utf-8\">",
             "content=\"IE=Edge\"",
             "<title>Quill Mire</title>",
             "Contacting the server<br>for information<br>Please wait for a while",
             "onclick=\"window.external.LauncherHidden();\"",
             "onclick=\"window.external.LauncherClose();\"",
             "url(\"res:/IMAGE/#130\")",
             "url(\"res:/IMAGE/#133\")",
             "width: 468px;",
             "height: 558px;",
         }) {
        EXPECT_NE(html.find(needle), std::string_view::npos) << "missing: " << needle;
    }
    // The page check of the launcher looks for the title in the root element's text; the
    // waiting page must pass it like any page of the game.
    EXPECT_NE(html.find("Quill Mire"), std::string_view::npos);
}

// Each button rule names its own sprite cell; a swapped offset shows the wrong sign.
TEST(WaitingPage, ButtonsUseTheirSpriteCells) {
    const std::string_view html = Text(FindResource(L"HTML", 104));
    struct Case {
        std::string_view selector;
        std::string_view position;
    };
    for (const Case& c : {
             Case{"#btn-close {", "background-position: 0 0;"},
             Case{"#btn-close:hover {", "background-position: -18px 0;"},
             Case{"#btn-hide {", "background-position: 0 -18px;"},
             Case{"#btn-hide:hover {", "background-position: -18px -18px;"},
         }) {
        const size_t rule = html.find(c.selector);
        ASSERT_NE(rule, std::string_view::npos) << c.selector;
        const std::string_view body = html.substr(rule, html.find('}', rule) - rule);
        EXPECT_NE(body.find(c.position), std::string_view::npos) << c.selector;
    }
}

TEST(EmbeddedPictures, DecodeToTheirLayoutSizes) {
    struct Case {
        const wchar_t* type;
        int id;
        std::uint32_t width, height;
    };
    for (const Case& c : {
             Case{L"IMAGE", 130, 470, 560},  // the content box with its padding
             Case{L"IMAGE", 133, 36, 36},    // four 18 x 18 button cells
         }) {
        SCOPED_TRACE(c.id);
        const ResourceData* picture = FindResource(c.type, c.id);
        PngSize size;
        ASSERT_TRUE(ReadPngSize(picture, size));
        EXPECT_STREQ(picture->contentType, "image/png");
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    PngSize icon;
    ASSERT_TRUE(ReadPngSize(FindResource(L"ICON", 128), icon));
    EXPECT_EQ(icon.width, icon.height);
    EXPECT_GE(icon.width, 16u);
}

std::string ReadSourceFile(const char* name) {
    return qmtest::ReadFile(std::string(QM_RES_SOURCE_DIR) + "/" + name);
}

// The generator must carry every byte across, binary zeros and high bytes included.
TEST(EmbeddedResources, MatchTheirSourceFilesByteForByte) {
    struct Case {
        const wchar_t* type;
        int id;
        const char* file;
    };
    for (const Case& c : {
             Case{L"HTML", 104, "page104.html"},
             Case{L"IMAGE", 130, "image130.png"},
             Case{L"IMAGE", 133, "image133.png"},
             Case{L"ICON", 128, "icon128.png"},
         }) {
        const std::string source = ReadSourceFile(c.file);
        ASSERT_FALSE(source.empty()) << c.file;
        const ResourceData* resource = FindResource(c.type, c.id);
        ASSERT_NE(resource, nullptr) << c.file;
        EXPECT_TRUE(Text(resource) == source) << c.file;
    }
}

TEST(EmbeddedResources, EndWithAZeroByteOutsideTheirSize) {
    for (int id : {104, 130, 133}) {
        const ResourceData* resource = FindResource(id == 104 ? L"HTML" : L"IMAGE", id);
        ASSERT_NE(resource, nullptr) << id;
        EXPECT_EQ(resource->data[resource->size], 0) << id;
    }
}

TEST(FindResource, MatchesTypeWithoutCaseAndRejectsUnknowns) {
    EXPECT_EQ(FindResource(L"image", 130), FindResource(L"IMAGE", 130));
    EXPECT_EQ(FindResource(L"IMAGE", 104), nullptr);  // the page is HTML, not a picture
    EXPECT_EQ(FindResource(L"HTML", 130), nullptr);
    EXPECT_EQ(FindResource(L"IMAGES", 130), nullptr);
    EXPECT_EQ(FindResource(L"IMAG", 130), nullptr);
    EXPECT_EQ(FindResource(L"IMAGE", 131), nullptr);
    EXPECT_EQ(FindResource(nullptr, 130), nullptr);
}

TEST(FindResourceByUri, ServesWhatThePageAsksFor) {
    EXPECT_EQ(FindResourceByUri(kWaitingPageUri), FindResource(L"HTML", 104));
    EXPECT_EQ(FindResourceByUri("res:/104"), FindResource(L"HTML", 104));
    EXPECT_EQ(FindResourceByUri("res:/IMAGE/#130"), FindResource(L"IMAGE", 130));
    EXPECT_EQ(FindResourceByUri("res:/IMAGE/#133"), FindResource(L"IMAGE", 133));
    EXPECT_NE(FindResource(L"IMAGE", 130), FindResource(L"IMAGE", 133));
}

// The browser hands the handler the whole URI; anything short of an exact match must fail the
// load rather than serve some other resource.
TEST(FindResourceByUri, RefusesEverythingElse) {
    for (std::string_view uri : {
             "res:/IMAGE/",  // the path alone: the id lives in the fragment
             "res:/IMAGE/#",
             "res:/IMAGE/#134",
             "res:/IMAGE/#1300",
             "res:/IMAGE/#13",
             "res:/image/#130",
             "res:/IMAGE/#130?x",
             "res:/105",
             "res:/",
             "res:",
             "",
             "http://127.0.0.1/IMAGE/#130",
         }) {
        EXPECT_EQ(FindResourceByUri(uri), nullptr) << uri;
    }
    // A view that ends before the terminator must not match the longer name.
    const std::string longer = "res:/IMAGE/#1330";
    EXPECT_EQ(FindResourceByUri(std::string_view(longer).substr(0, 14)), nullptr);
    EXPECT_NE(FindResourceByUri(std::string_view(longer).substr(0, 15)), nullptr);
}

}  // namespace

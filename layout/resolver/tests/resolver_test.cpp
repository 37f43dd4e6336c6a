#include "layout/tests/skin_fixture.h"

#include "core/shell/folders.h"
#include "platform/pictures/picture_helper.h"

#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using skin_stage = skin_fixture::skin_stage;

bool logged(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
}

TEST_F(skin_stage, IncludesAreMergedParsedOnceAndResolvedToTheEnd) {
    start();
    ASSERT_TRUE(serve_until_resolved());

    // The same file twice: requested twice, parsed once, merged into both.
    EXPECT_EQ(cache->requests_for("repeated.bcf"), 2);
    const auto local = (cache->root / "repeated.bcf").string();
    EXPECT_EQ(resolver->documents.count(local), 1u);
    const auto swatches = boxes("swatch");
    ASSERT_EQ(swatches.size(), 2u);
    EXPECT_NE(swatches[0], swatches[1]);
    EXPECT_EQ(bat::bc::get_attribute(*swatches[0]->parent->parent, "id")->value, "left");
    EXPECT_EQ(bat::bc::get_attribute(*swatches[1]->parent->parent, "id")->value, "right");

    // A nested include, and the same file included again from a file merged
    // later, whose own include is then resolved in a further pass.
    EXPECT_EQ(boxes("nested").size(), 2u);
    EXPECT_EQ(boxes("leaf").size(), 2u);
    EXPECT_EQ(resolver->documents.size(), 4u); // repeated, nested, wrapper, leaf

    // Only the missing file's include is left, given up (state 1); the broken
    // file's include is gone.
    const auto includes = all("include");
    ASSERT_EQ(includes.size(), 1u);
    EXPECT_EQ(includes[0]->text(), "missing.bcf");
    EXPECT_EQ(includes[0]->tag.state, bat::node_state::preparing);
    // Its last line comes after its report.
    ASSERT_TRUE(wait_for_log_line("vqm::applet::bcf_resolver::resolve_dependencies_: exit"));
    const std::string text = log();
    EXPECT_TRUE(logged(text, "ERROR  : quarlo:vqm::applet::bcf_resolver::resolve_includes: file "
                             "not found,missing.bcf"))
        << text;
    EXPECT_TRUE(logged(text, "ERROR  : quarlo:vqm::applet::bcf_resolver::resolve_includes: xml "
                             "parsing error: " +
                                 (cache->root / "broken.bcf").string()))
        << text;
    EXPECT_TRUE(logged(text, "vqm::applet::bcf_resolver::resolve_dependencies_: exit"));

    // One step before each include of each pass (6, 3 and 2), one after the
    // includes and one after the pictures; resolved once.
    EXPECT_EQ(steps, 13);
    EXPECT_EQ(resolved, 1);
}

TEST_F(skin_stage, AnIncludeCycleEnds) {
    start("cycle.bcf");
    ASSERT_TRUE(serve_until_resolved());
    EXPECT_EQ(all("include").size(), 1u);
    EXPECT_EQ(resolver->documents.size(), 2u);
    EXPECT_TRUE(logged(log(), "ERROR  : quarlo:vqm::applet::bcf_resolver::resolve_includes: "
                              "includes nested deeper than 16 levels"));
    EXPECT_EQ(resolved, 1);
}

TEST_F(skin_stage, PicturesDependenciesAndTheStyleSheet) {
    start();
    ASSERT_TRUE(serve_until_resolved());

    EXPECT_EQ(resolver->css, test_fixtures::read_file(skin_fixture::skin_folder() / "common.css"));
    EXPECT_EQ(css_ready, 1);

    // Six pictures, the fifth loaded: one progress report.
    const auto images = all("image");
    ASSERT_EQ(images.size(), 6u);
    EXPECT_EQ(progress, 1);
    for (std::size_t i : {0, 2, 3, 4, 5}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(images[i]->tag.state, bat::node_state::ready);
        EXPECT_TRUE(images[i]->tag.image);
    }
    // The custom picture is left alone.
    EXPECT_EQ(images[1]->tag.state, bat::node_state::not_resolved);
    EXPECT_FALSE(images[1]->tag.image);
    EXPECT_EQ(cache->requests_for(""), 0);

    // The shared picture: one request, one load, attached to both.
    EXPECT_EQ(cache->requests_for("logo.png"), 1);
    EXPECT_EQ(images[2]->tag.image, images[3]->tag.image);
    EXPECT_EQ(proxy.images.at((cache->root / "logo.png").string()).count, 1);
    EXPECT_EQ(images[4]->tag.image->width, 24u); // the JPEG

    // Dependencies: found files are ready with their local path; an empty
    // path stays unresolved.
    for (const char* name : {"source", "background"}) {
        SCOPED_TRACE(name);
        auto path = bat::bc::find_element(document, bat::bc::bcf_name("path"), "name", name);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->tag.state, bat::node_state::ready);
        EXPECT_EQ(path->tag.path, (cache->root / path->text()).string());
    }
    auto later = bat::bc::find_element(document, bat::bc::bcf_name("path"), "name", "later");
    EXPECT_EQ(later->tag.state, bat::node_state::not_resolved);

    // Every file is asked for as one the cache checks against its archive,
    // so that a skin archive made anew (a new version of the program) is
    // not shown with the style sheet and pictures of the old one.
    std::lock_guard<std::mutex> lock(cache->mutex);
    EXPECT_EQ(cache->unchecked_requests, 0);
}

TEST_F(skin_stage, WithoutAStyleSheetTheRestProceeds) {
    cache->hidden.insert("common.css");
    cache->hidden.insert("photo.jpg");
    start();
    ASSERT_TRUE(serve_until_resolved());
    EXPECT_EQ(css_ready, 0);
    EXPECT_EQ(resolver->css, "");
    // The fifth picture is missing: no progress report.
    const auto images = all("image");
    EXPECT_EQ(images[4]->tag.state, bat::node_state::not_resolved);
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(images[5]->tag.state, bat::node_state::ready);
    EXPECT_TRUE(logged(log(), "ERROR  : quarlo:vqm::applet::bcf_resolver::resolve_image_"
                              "dependencies: image file, photo.jpg"));
    EXPECT_EQ(resolved, 1);
}

TEST_F(skin_stage, ResolvedArrivesOnceWhenTheResolverIsStoppedMidway) {
    cache->held = "photo.jpg";
    start();
    ASSERT_TRUE(serve_until([this] { return cache->holding(); }));
    EXPECT_EQ(resolved, 0);

    resolver.reset(); // stops its thread while it waits for the cache
    run_owner();
    run_ui();
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(cache->cancels, 1);
    EXPECT_EQ(progress, 0);
    // The dependencies were never asked for.
    EXPECT_EQ(cache->requests_for("page.html"), 0);
    EXPECT_EQ(
        bat::bc::find_element(document, bat::bc::bcf_name("path"), "name", "source")->tag.state,
        bat::node_state::not_resolved);
}

// The pictures of the program's built-in skin (its archive in the program's
// resource folder) are its own, decoded in the program, so that its window
// draws whatever becomes of the picture helper; the same archive anywhere
// else (a downloaded skin lies in the user's folder) is a skin from
// outside, whose pictures go to the helper. The names inside are the same:
// where the archive lies decides.
struct built_in_skin : skin_stage {
    // Resolves the default skin's main layout from `from`: how many of its
    // pictures came, and whether a picture helper was asked for them.
    void resolve_from(const fs::path& from, std::size_t& pictures, bool& helper) {
        archive = from;
        platform::pictures::end_picture_helpers();
        ASSERT_TRUE(platform::pictures::picture_helper_pids().empty());
        start();
        ASSERT_TRUE(serve_until_resolved());
        pictures = 0;
        for (const auto& image : all("image"))
            if (image->tag.image)
                ++pictures;
        helper = !platform::pictures::picture_helper_pids().empty();
    }
    const fs::path default_skin = fs::path(resources_folder().string()) / "default.zip";
};

TEST_F(built_in_skin, its_pictures_are_decoded_in_the_program) {
    ASSERT_TRUE(fs::exists(default_skin)) << default_skin;
    std::size_t pictures = 0;
    bool helper = true;
    resolve_from(default_skin, pictures, helper);
    EXPECT_GT(pictures, 30u);
    EXPECT_FALSE(helper);
}

TEST_F(built_in_skin, a_copy_elsewhere_is_a_skin_from_outside) {
    const fs::path downloaded = dir / "user" / "skin" / "default.zip";
    fs::create_directories(downloaded.parent_path());
    fs::copy_file(default_skin, downloaded);
    std::size_t pictures = 0;
    bool helper = false;
    resolve_from(downloaded, pictures, helper);
    EXPECT_GT(pictures, 30u);
    EXPECT_TRUE(helper);
}

} // namespace

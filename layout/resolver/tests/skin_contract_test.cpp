// Every skin must resolve whole: no missing file, no broken include, no
// path left unresolved. Checked on the test skin, whose faults are on
// purpose, and on every skin in resources/.
#include "layout/tests/skin_fixture.h"

#include "layout/bcf/layout_readers.h"

#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct skin_contract : skin_fixture::skin_stage {
    // What keeps the resolved layout from being whole: the resolver's ERROR
    // lines, includes left in the document, dependencies and pictures
    // without their files (pictures supplied at run time aside).
    std::vector<std::string> problems() {
        std::vector<std::string> found;
        std::istringstream lines(log());
        const std::string resolver_lines = "quarlo:vqm::applet::bcf_resolver::";
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(resolver_lines);
            if (line.find(" ERROR ") != std::string::npos && at != std::string::npos)
                found.push_back(line.substr(at + resolver_lines.size()));
        }
        for (const auto& include : all("include"))
            found.push_back("include left: " + include->text());
        for (const auto& dep : all("dep"))
            for (const auto& path : dep->select_children(bat::bc::bcf_name("path")))
                if (path->tag.state != bat::node_state::ready)
                    found.push_back(
                        "dependency not resolved: " + bat::bc::get_attribute_or(path, "name", "") +
                        "=" + path->text());
        for (const auto& image : all("image")) {
            const auto* type = bat::bc::get_attribute(image, "type");
            if ((!type || type->value != "custom") && image->tag.state != bat::node_state::ready)
                found.push_back("picture not loaded: " +
                                bat::bc::get_child_text(bat::bc::bcf_name("path"), image, ""));
        }
        return found;
    }

    std::vector<std::string> resolve(const std::string& item) {
        start(item);
        if (!serve_until_resolved())
            return {"not resolved"};
        return problems();
    }
};

TEST_F(skin_contract, TheTestSkinShowsItsFaults) {
    const std::vector<std::string> expected{
        "resolve_includes: file not found,missing.bcf",
        "resolve_includes: xml parsing error: " + (cache->root / "broken.bcf").string() +
            ": no layout element",
        "include left: missing.bcf",
        "dependency not resolved: later=",
    };
    EXPECT_EQ(resolve("layout.bcf"), expected);
}

bool holds_layout_(const fs::path& archive) {
    tb::fzip zip(archive.string());
    for (int i = 0; i < zip.count(); ++i)
        if (zip.name(i) == "layout.bcf")
            return true;
    return false;
}

// A skin is a folder of resources/ holding a "layout.bcf", or an archive
// with one.
std::vector<fs::path> skins_in_resources() {
    std::vector<fs::path> skins;
    const fs::path resources = fs::path(test_paths::source_dir()) / "resources";
    if (!fs::is_directory(resources))
        return skins;
    for (const auto& entry : fs::recursive_directory_iterator(resources)) {
        const fs::path& p = entry.path();
        if (p.filename() == "layout.bcf")
            skins.push_back(p.parent_path());
        else if (p.extension() == ".zip" && holds_layout_(p))
            skins.push_back(p);
    }
    return skins;
}

TEST_F(skin_contract, EverySkinInResourcesResolvesWhole) {
    const auto skins = skins_in_resources();
    if (skins.empty())
        GTEST_SKIP() << "no skins in resources/ yet";
    for (const fs::path& skin : skins) {
        SCOPED_TRACE(skin.string());
        resolver.reset();
        document.reset();
        resolved = 0;
        if (fs::is_directory(skin))
            skin_fixture::zip_folder(skin, archive);
        else
            fs::copy_file(skin, archive, fs::copy_options::overwrite_existing);
        cache = std::make_shared<skin_fixture::zip_cache>(dir / ("cache_" + skin.stem().string()));
        EXPECT_EQ(resolve("layout.bcf"), std::vector<std::string>());
    }
}

} // namespace

// The model reader on files made to break it: each is read or refused
// cleanly, and a read model is always sound. The default model comes over
// plain HTTP, so its mutations are read by the thousand as well.
#include "cover3d/tests/glm_checks.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace glm_test;

// Feeds the reader text that breaks the format in chosen and in random ways, each written to a
// temporary folder and read back from disk. The table pairs each text with the expected outcome
// and, for a refusal, a part of its message. The mutation test has no expectation per text: a null
// model counts as a refusal, and a model that is returned goes through expect_sound. `tri`
// supplies three vertices, numbered 1 to 3.
const std::string tri = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";

fs::path default_model() {
    return fs::path(test_paths::source_dir()) / "resources" / "res" / "book_cover.obj";
}

std::string repeat(const std::string& part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

struct hostile_case {
    const char* name;
    std::string text;
    bool reads;
    const char* told = ""; // a part of what the refusal wrote, when it reads not
};

std::vector<hostile_case> hostile_cases() {
    const std::string model = test_fixtures::read_file(default_model());
    const std::size_t last_face = model.rfind("\nf ");
    // last_face is the newline before the face, so + 3 is its first corner, and the two searches
    // stop at the space after the second. In "\nf 1 2 3" these are offsets 0, 3 and 6, and the cut
    // leaves "\nf 1 2".
    const std::size_t second_corner = model.find(' ', model.find(' ', last_face + 3) + 1);
    // The cut keeps two characters of the first coordinate of a vertex past the first third of the
    // file, and nothing after them.
    const std::size_t in_a_vertex = model.find("\nv ", model.size() / 3) + 5;
    // With three vertices, 4 is one past the end and -4 one before the start. The OBJ format lets
    // negative indices count back from the last vertex, but this reader is expected to refuse -1
    // too. The 1 MB face repeats six bytes 174,762 times, which makes 524,286 corners. The binary
    // case gives its length, 10, because the literal holds a zero byte that would otherwise end
    // it.
    return {
        {"a 10,000-character group name", tri + "g " + std::string(10000, 'a') + "\nf 1 2 3\n",
         true},
        {"a 10,000-digit coordinate", "v " + std::string(10000, '9') + " 0 0\n" + tri + "f 1 2 3\n",
         true},
        {"a 10,000-character corner", tri + "f 1 2 " + std::string(10000, '3') + "\n", false,
         "fewer than 3 corners"},
        {"a 1 MB comment line", "# " + std::string(1 << 20, 'x') + "\n" + tri + "f 1 2 3\n", true},
        {"a 1 MB face", tri + "f" + repeat(" 1 2 3", (1 << 20) / 6) + "\n", true},
        {"a 1 MB material name", tri + "usemtl " + std::string(1 << 20, 'm') + "\nf 1 2 3\n", true,
         ""},
        {"vertex index 0", tri + "f 0 1 2\n", false, "index outside its array"},
        {"vertex index -1", tri + "f -1 1 2\n", false, "index outside its array"},
        {"vertex index -(count + 1)", tri + "f 1 2 -4\n", false, "index outside its array"},
        {"vertex index count + 1", tri + "f 1 2 4\n", false, "index outside its array"},
        {"normal index count + 1", tri + "vn 0 0 1\nf 1//1 2//1 3//2\n", false,
         "index outside its array"},
        {"texture index 0", tri + "vt 0 0\nf 1/1 2/0 3/1\n", false, "index outside its array"},
        {"a normal index without normals", tri + "f 1/1/1 2/1/1 3/1/1\nvt 0 0\n", false,
         "index outside its array"},
        {"an index beyond int", tri + "f 1 2 99999999999999999999\n", false,
         "fewer than 3 corners"},
        {"a two-corner face", tri + "f 1 2\ng next\n", false, "fewer than 3 corners"},
        {"a face at the end of the file", tri + "f", false, "fewer than 3 corners"},
        {"corners of mixed forms", tri + "vt 0 0\nf 1/1 2 3/1\n", false, "fewer than 3 corners"},
        {"mtllib ../x.mtl", "mtllib ../x.mtl\n" + tri + "f 1 2 3\n", false, "not allowed"},
        {"mtllib of an absolute path", "mtllib /etc/hostname\n" + tri + "f 1 2 3\n", false,
         "not allowed"},
        {"mtllib climbing inside a path", "mtllib a/../../x.mtl\n" + tri + "f 1 2 3\n", false,
         "not allowed"},
        {"a face on the line of a vertex", "v 0 0 0 f 1 1 1\nv 1 0 0\nv 1 1 0\n", false,
         "differently in its second pass"},
        {"a vertex on the line of a face's tail", tri + "f 1 2 3 x v 1 1 1\n", true},
        {"the default model cut after two corners of its last face", model.substr(0, second_corner),
         false, "fewer than 3 corners"},
        {"the default model cut in a vertex", model.substr(0, in_a_vertex), true},
        {"binary bytes", std::string("v \0\xff\x01 1 2\n", 10) + tri + "f 1 2 3\n", true},
    };
}

TEST(glm_hostile, files_are_read_or_refused_cleanly) {
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_glm_hostile_");
    // Present, so that only the name's refusal keeps it out.
    write_file(dir / "x.mtl", "newmtl x\n");
    // One level down, so that ../x.mtl names the file written above.
    fs::create_directories(dir / "inner");
    for (const hostile_case& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        console lines;
        glm_model_ptr model = read_model(write_file(dir / "inner" / "model.obj", c.text), &lines);
        EXPECT_EQ(model != nullptr, c.reads) << lines.out << lines.err;
        if (model) {
            // A failed assertion inside leaves only the helper, so the remaining cases still run.
            expect_sound(model.get());
        } else {
            EXPECT_NE((lines.out + lines.err).find(c.told), std::string::npos)
                << lines.out << lines.err;
        }
    }
    fs::remove_all(dir);
}

// One mutation of `text`: a byte changed, a stretch cut out or repeated, a
// token put in, or the end cut off.
void mutate(std::string& text, std::mt19937& random) {
    // Keywords, separators and numbers at the limits: 1e39 exceeds the range of float, and
    // 2147483648 is one more than a 32-bit int holds.
    static const char* const tokens[] = {
        "f",        "v",         "vn",    "vt",           "g",         "0",    "-1", "//",
        "/",        "\n",        "99999", "vp",           "nan",       "1e39", "-0", " ",
        "usemtl x", "g default", "f 1 2", "mtllib x.mtl", "2147483648"};
    // Both ends are possible, so at(text.size()) can name the end of the text, which erase, substr
    // and insert accept.
    auto at = [&](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size)(random);
    };
    switch (std::uniform_int_distribution<int>(0, 4)(random)) {
    case 0:
        // An earlier cut may have left nothing, and size() - 1 would then wrap round.
        if (!text.empty())
            text[at(text.size() - 1)] = static_cast<char>(random() & 0xff);
        break;
    case 1: {
        const std::size_t from = at(text.size());
        // A stretch reaching past the end is clipped by erase, as by substr below.
        text.erase(from, at(64));
        break;
    }
    case 2: {
        const std::size_t from = at(text.size());
        const std::string part = text.substr(from, at(200));
        text.insert(at(text.size()), part);
        break;
    }
    case 3:
        text.insert(at(text.size()),
                    std::string(" ") + tokens[at(sizeof tokens / sizeof *tokens - 1)] + " ");
        break;
    default:
        text.resize(at(text.size()));
        break;
    }
}

TEST(glm_hostile, a_thousand_mutations_of_the_default_model) {
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_glm_mutations_");
    const std::string model = test_fixtures::read_file(default_model());
    // A fixed seed repeats the same mutations from run to run; a standard library with other
    // distributions may draw others.
    std::mt19937 random(55);
    int read = 0;
    for (int i = 0; i < 1000; ++i) {
        // Each round starts from the committed text, so at most four changes pile up.
        std::string text = model;
        const int changes = std::uniform_int_distribution<int>(1, 4)(random);
        for (int k = 0; k < changes; ++k)
            mutate(text, random);
        SCOPED_TRACE("mutation " + std::to_string(i));
        glm_model_ptr m = read_model(write_file(dir / "book_cover.obj", text));
        if (m) {
            ++read;
            expect_sound(m.get());
        }
    }
    // Both outcomes occur: the mutations reach the refusals and the fill.
    EXPECT_GT(read, 100);
    EXPECT_LT(read, 1000);
    fs::remove_all(dir);
}

} // namespace

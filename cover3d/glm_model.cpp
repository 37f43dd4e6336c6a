/*
 * Reads a Wavefront OBJ model and its material library into a glm_model, and measures or rescales
 * its vertices. The file is read twice: the first pass makes the groups, loads the materials and
 * counts, the arrays are sized from those counts, and the second pass fills them. Both passes take
 * statements from the same kind of token reader, and a file whose second reading does not match
 * the counts is refused. Vertices, normals and texture coordinates are stored from index 1, as OBJ
 * numbers them, while triangles start at 0.
 */
#include "cover3d/glm_model.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

// The statements of a file as whitespace-separated tokens. A token read to
// find out that a face has ended goes back, so that the next statement
// starts with it.
struct token_reader {
    explicit token_reader(std::istream& s) : in(s) {}

    bool next(std::string& token) {
        if (held) {
            held = false;
            token = std::move(pending);
            return true;
        }
        return static_cast<bool>(in >> token);
    }
    // There is room for one token, and the line readers below do not see it, so a token goes back
    // only when the next step is a call to next.
    void put_back(std::string token) {
        pending = std::move(token);
        held = true;
    }
    // What follows the last token on its line.
    std::string rest_of_line() {
        std::string line;
        std::getline(in, line);
        return line;
    }
    void skip_line() { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }
    // The first word of the rest of the line; the rest of the line is read.
    std::string word_of_line() {
        std::istringstream line(rest_of_line());
        std::string word;
        line >> word;
        return word;
    }
    // Reads up to `n` numbers into `out`; a token that is not a number goes
    // back. Returns how many were read.
    int numbers(float* out, int n);

    std::istream& in;
    std::string pending;
    bool held = false;
};

// The whole token must be a number: 1.5 and 1e3 pass, 1.5x does not, and the output keeps its
// value on failure.
bool parse_float(const std::string& token, float& out) {
    if (token.empty())
        return false;
    char* end = nullptr;
    const float value = std::strtof(token.c_str(), &end);
    if (end != token.c_str() + token.size())
        return false;
    out = value;
    return true;
}

int token_reader::numbers(float* out, int n) {
    // Tokens are read across line ends. A short "v 1 2" stops at the first word of the next
    // statement, which goes back, and 2 is returned.
    int read = 0;
    std::string token;
    while (read < n && next(token)) {
        if (!parse_float(token, out[read])) {
            put_back(std::move(token));
            break;
        }
        ++read;
    }
    return read;
}

// The forms of a face corner: v, v/t, v/t/n and v//n.
enum class corner_form { v, vt, vtn, vn };

// 0 stands for a part the corner does not have; OBJ indices start at 1.
struct corner {
    int v = 0;
    int t = 0;
    int n = 0;
};

// An optionally signed decimal int at `p`, which moves past it.
bool parse_int(const char*& p, int& out) {
    // strtol would skip blanks and return 0 for a text without digits, so the first characters are
    // checked here. p[1] can be read because p[0] is then a sign and not the terminator.
    if (!((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+') && p[1] >= '0' && p[1] <= '9')))
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(p, &end, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    p = end;
    return true;
}

bool expect(const char*& p, const char* text) {
    for (; *text; ++text, ++p)
        if (*p != *text)
            return false;
    return true;
}

// The whole token as a corner of the given form.
bool parse_corner(const std::string& token, corner_form form, corner& c) {
    const char* p = token.c_str();
    c = corner();
    if (!parse_int(p, c.v))
        return false;
    switch (form) {
    case corner_form::v:
        break;
    case corner_form::vt:
        if (!expect(p, "/") || !parse_int(p, c.t))
            return false;
        break;
    case corner_form::vtn:
        if (!expect(p, "/") || !parse_int(p, c.t) || !expect(p, "/") || !parse_int(p, c.n))
            return false;
        break;
    case corner_form::vn:
        if (!expect(p, "//") || !parse_int(p, c.n))
            return false;
        break;
    }
    // Nothing may be left over, so 1/2 is no corner of form v, and a face ends at a corner written
    // in another form.
    return *p == '\0';
}

// The form a face's first corner sets for the whole face.
corner_form form_of(const std::string& first) {
    if (first.find("//") != std::string::npos)
        return corner_form::vn;
    corner c;
    if (parse_corner(first, corner_form::vtn, c))
        return corner_form::vtn;
    if (parse_corner(first, corner_form::vt, c))
        return corner_form::vt;
    return corner_form::v;
}

// Reads the corners of a face whose "f" has just been read and calls
// `triangle` (first, previous, newest corner) for each triangle of its fan.
// False when it has fewer than three corners. The token that ends the face
// goes back to the reader.
template <class F> bool read_face(token_reader& tokens, corner_form& form, F triangle) {
    std::string token;
    if (!tokens.next(token))
        return false;
    form = form_of(token);
    corner corners[3];
    if (!parse_corner(token, form, corners[0])) {
        tokens.put_back(std::move(token));
        return false;
    }
    for (int i = 1; i < 3; ++i) {
        if (!tokens.next(token))
            return false;
        if (!parse_corner(token, form, corners[i])) {
            tokens.put_back(std::move(token));
            return false;
        }
    }
    if (!triangle(corners[0], corners[1], corners[2]))
        return false;
    corner next;
    // The line's end does not end the face; a token that is no corner of this form does, or the
    // end of the file.
    while (tokens.next(token)) {
        if (!parse_corner(token, form, next)) {
            tokens.put_back(std::move(token));
            break;
        }
        // Keeps the first corner and slides the other two: corners 1 2 3 4 give the triangles 1 2
        // 3 and 1 3 4.
        corners[1] = corners[2];
        corners[2] = next;
        if (!triangle(corners[0], corners[1], corners[2]))
            return false;
    }
    return true;
}

// The name of a g statement; a bare "g" names the default group.
std::string group_name(token_reader& tokens) {
    std::string name = tokens.word_of_line();
    return name.empty() ? std::string("default") : name;
}

// A library name that stays within the model's folder.
bool allowed_library_name(const std::string& name) {
    if (name.empty() || name[0] == '/')
        return false;
    // Only a whole part equal to ".." is refused: textures/a.mtl and a..b.mtl pass, ../a.mtl does
    // not.
    std::istringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');)
        if (part == "..")
            return false;
    return true;
}

void write_line(std::ostream& out, const char* text, const std::string& quoted) {
    out << text << '"' << quoted << "\".\n";
}

bool in_range(int index, unsigned count) {
    // The test for 1 runs first, so a negative index is never cast to a huge unsigned one. 0 and
    // OBJ's relative negative indices are out of range.
    return index >= 1 && static_cast<unsigned>(index) <= count;
}

} // namespace

glm_model::~glm_model() {
    // One group at a time: a long list must not recurse.
    while (groups) {
        glm_group* next = groups->next;
        delete groups;
        groups = next;
    }
}

// Keeps the slash so that a file name can be appended: books/a.obj gives books/, and a.obj gives
// an empty text.
std::string _glmDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

glm_group* _glmLookupGroup(glm_model* model, const std::string& name) {
    auto it = model->group_index.find(name);
    return it == model->group_index.end() ? nullptr : it->second;
}

// A name seen again returns the same group, so a group reopened later in the file goes on
// collecting triangles. New groups go to the front of the list, which owns them; group_index only
// points to them.
glm_group* _glmEnsureGroup(glm_model* model, const std::string& name) {
    if (glm_group* found = _glmLookupGroup(model, name))
        return found;
    auto* group = new glm_group;
    group->name = name;
    group->next = model->groups;
    model->groups = group;
    model->group_index[name] = group;
    ++model->numgroups;
    return group;
}

unsigned _glmFindMaterial(glm_model* model, const std::string& name) {
    for (unsigned i = 0; i < model->nummaterials; ++i)
        if (model->materials[i].name == name)
            return i;
    write_line(std::cout, "_glmFindMaterial():  can't find material ", name);
    // Index 0 is the default material, so an unknown name is reported but does not fail the load.
    return 0;
}

bool _glmReadMTL(glm_model* model, const std::string& name) {
    if (!allowed_library_name(name)) {
        write_line(std::cerr, "_glmReadMTL() failed: material file name not allowed ", name);
        return false;
    }
    const std::string path = _glmDirectory(model->pathname) + name;
    std::ifstream file(path);
    if (!file) {
        write_line(std::cerr, "_glmReadMTL() failed: can't open material file ", path);
        return false;
    }
    // Starts at 1 for the default material, which stands at index 0 and takes values given before
    // the first name.
    unsigned count = 1;
    {
        token_reader tokens(file);
        for (std::string token; tokens.next(token); tokens.skip_line())
            if (token[0] == 'n')
                ++count;
    }
    std::vector<_GLMmaterial> materials(count);
    materials[0].name = "default";
    // Counting ran to the end of the file, which left the stream failed; without clear the seek
    // would fail.
    file.clear();
    file.seekg(0);

    token_reader tokens(file);
    unsigned current = 0;
    for (std::string token; tokens.next(token);) {
        switch (token[0]) {
        case 'n':
            // Statements after numbers on one line are read here but were
            // skipped while counting: more names than places.
            if (current + 1 >= count) {
                write_line(std::cerr, "_glmReadMTL() failed: more materials than counted in ",
                           path);
                return false;
            }
            materials[++current].name = tokens.word_of_line();
            break;
        case 'N': {
            float shininess = 0.0f;
            // Scales the range 0 to 1000 to 0 to 128, so 500 becomes 64.
            if (tokens.numbers(&shininess, 1) == 1)
                materials[current].shininess = shininess / 1000.0f * 128.0f;
            break;
        }
        case 'K': {
            float* colour = nullptr;
            if (token.size() > 1 && token[1] == 'd')
                colour = materials[current].diffuse;
            else if (token.size() > 1 && token[1] == 'a')
                colour = materials[current].ambient;
            else if (token.size() > 1 && token[1] == 's')
                colour = materials[current].specular;
            if (colour)
                tokens.numbers(colour, 3);
            else
                tokens.skip_line();
            break;
        }
        default:
            tokens.skip_line();
            break;
        }
    }
    // The model is changed only here, after the whole library was read, so a refused library
    // leaves its materials as they were.
    model->materials = std::move(materials);
    model->nummaterials = count;
    return true;
}

bool _glmFirstPass(glm_model* model, std::istream& file) {
    // Faces before the first g statement need a group, and the second pass looks this one up by
    // name.
    glm_group* group = _glmEnsureGroup(model, "default");
    unsigned vertices = 0, normals = 0, texcoords = 0, triangles = 0;
    token_reader tokens(file);
    for (std::string token; tokens.next(token);) {
        switch (token[0]) {
        case 'v':
            if (token.size() == 1)
                ++vertices;
            else if (token[1] == 'n')
                ++normals;
            else if (token[1] == 't')
                ++texcoords;
            else {
                write_line(std::cout, "_glmFirstPass(): Unknown token ", token);
                return false;
            }
            tokens.skip_line();
            break;
        case 'm':
            model->mtllibname = tokens.word_of_line();
            // Read during this pass so that the materials are there when the second pass meets
            // usemtl. A library that cannot be read fails the whole model.
            if (!_glmReadMTL(model, model->mtllibname))
                return false;
            break;
        case 'g':
            group = _glmEnsureGroup(model, group_name(tokens));
            break;
        case 'f': {
            corner_form form = corner_form::v;
            const bool whole =
                read_face(tokens, form, [&](const corner&, const corner&, const corner&) {
                    ++triangles;
                    ++group->numtriangles;
                    return true;
                });
            if (!whole) {
                std::cerr << "_glmFirstPass(): a face of fewer than 3 corners.\n";
                return false;
            }
            // No skip_line here: read_face has already read up to the next statement and put its
            // first word back.
            break;
        }
        default:
            tokens.skip_line();
            break;
        }
    }
    // A read error ends the loop just as the end of the file does, so the two are told apart here.
    if (file.bad()) {
        write_line(std::cerr, "_glmFirstPass(): read error in ", model->pathname);
        return false;
    }
    model->numvertices = vertices;
    model->numnormals = normals;
    model->numtexcoords = texcoords;
    model->numtriangles = triangles;
    if (model->nummaterials == 0) {
        // Without a library there is still the material every group starts with.
        model->materials.assign(1, _GLMmaterial());
        model->materials[0].name = "default";
        model->nummaterials = 1;
    }
    for (glm_group* g = model->groups; g; g = g->next) {
        // numtriangles has served as a counter; from here it is the fill position, and the second
        // pass counts it up again to the same number.
        g->triangles.assign(g->numtriangles, 0);
        g->numtriangles = 0;
    }
    return true;
}

bool _glmFillPass(glm_model* model, std::istream& file) {
    glm_group* group = _glmLookupGroup(model, "default");
    unsigned material = 0;
    unsigned vertex = 1, normal = 1, texcoord = 1, triangle = 0;
    bool in_step = group != nullptr;
    bool bad_index = false;
    token_reader tokens(file);

    auto add = [&](corner_form form, const corner& a, const corner& b, const corner& c) {
        const bool has_t = form == corner_form::vt || form == corner_form::vtn;
        const bool has_n = form == corner_form::vn || form == corner_form::vtn;
        const corner* corners[3] = {&a, &b, &c};
        // All three corners are checked before anything is written, so a bad index leaves no
        // half-filled triangle.
        for (const corner* k : corners)
            if (!in_range(k->v, model->numvertices) ||
                (has_t && !in_range(k->t, model->numtexcoords)) ||
                (has_n && !in_range(k->n, model->numnormals))) {
                std::cerr << "_glmFillPass(): a face index outside its array.\n";
                bad_index = true;
                return false;
            }
        // Stops a file that yields more triangles now than were counted, for the whole model or
        // for this group.
        if (triangle >= model->numtriangles || group->numtriangles >= group->triangles.size())
            return false;
        glm_triangle& t = model->triangles[triangle];
        for (int i = 0; i < 3; ++i) {
            t.vindices[i] = corners[i]->v;
            t.tindices[i] = has_t ? corners[i]->t : 0;
            t.nindices[i] = has_n ? corners[i]->n : 0;
        }
        // The group stores the triangle's index in the model, not a copy, and both positions move
        // on together.
        group->triangles[group->numtriangles++] = triangle++;
        return true;
    };

    for (std::string token; in_step && tokens.next(token);) {
        switch (token[0]) {
        case 'v':
            if (token.size() == 1) {
                if (vertex > model->numvertices) {
                    in_step = false;
                    break;
                }
                // The array was filled with 0, so coordinates missing from the statement stay 0.
                tokens.numbers(&model->vertices[3 * std::size_t(vertex++)], 3);
            } else if (token[1] == 'n') {
                if (normal > model->numnormals) {
                    in_step = false;
                    break;
                }
                tokens.numbers(&model->normals[3 * std::size_t(normal++)], 3);
            } else if (token[1] == 't') {
                if (texcoord > model->numtexcoords) {
                    in_step = false;
                    break;
                }
                tokens.numbers(&model->texcoords[2 * std::size_t(texcoord++)], 2);
            } else {
                tokens.skip_line();
            }
            break;
        case 'u':
            material = _glmFindMaterial(model, tokens.word_of_line());
            // A group has one material, so the last one set while it is open applies to all its
            // triangles.
            group->material = material;
            break;
        case 'g':
            group = _glmLookupGroup(model, group_name(tokens));
            if (!group) {
                in_step = false;
                break;
            }
            // The current material carries over from the group before.
            group->material = material;
            break;
        case 'f': {
            corner_form form = corner_form::v;
            const bool whole =
                read_face(tokens, form, [&](const corner& a, const corner& b, const corner& c) {
                    // read_face sets the form through the reference before its first call here, so
                    // add sees the form of this face.
                    return add(form, a, b, c);
                });
            if (bad_index)
                return false;
            if (!whole)
                in_step = false;
            break;
        }
        default:
            tokens.skip_line();
            break;
        }
    }
    // Statements that the first pass skipped with their line but this one
    // read as tokens (a face after the numbers of a vertex, say) would write
    // beyond what was counted; such a file is refused.
    if (!in_step || vertex != model->numvertices + 1 || normal != model->numnormals + 1 ||
        texcoord != model->numtexcoords + 1 || triangle != model->numtriangles) {
        std::cerr << "_glmFillPass(): the file reads differently in its second pass.\n";
        return false;
    }
    return true;
}

// Returns a model the caller must release with glmRelease, or null after any failure.
glm_model* glmReadOBJ(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        write_line(std::cerr, "glmReadOBJ() failed: can't open data file ", path);
        return nullptr;
    }
    glm_model_ptr model(new glm_model);
    // _glmReadMTL takes the library's folder from pathname, so this comes before the first pass.
    model->pathname = path;
    if (!_glmFirstPass(model.get(), file))
        return nullptr;
    // One more than counted, for the unused slot 0: 4 vertices take 15 floats.
    model->vertices.assign(3 * (std::size_t(model->numvertices) + 1), 0.0f);
    if (model->numnormals)
        model->normals.assign(3 * (std::size_t(model->numnormals) + 1), 0.0f);
    if (model->numtexcoords)
        model->texcoords.assign(2 * (std::size_t(model->numtexcoords) + 1), 0.0f);
    model->triangles.assign(model->numtriangles, glm_triangle());
    file.clear();
    file.seekg(0);
    if (!_glmFillPass(model.get(), file))
        return nullptr;
    return model.release();
}

void glmRelease(glm_model* model) {
    delete model;
}

namespace {

// Minimum and maximum per axis over vertices 1 to the count.
void bounds(const glm_model* model, float lo[3], float hi[3]) {
    // Starts from vertex 1, so the callers must rule out a model without vertices first.
    for (int a = 0; a < 3; ++a)
        lo[a] = hi[a] = model->vertices[3 + a];
    for (std::size_t i = 2; i <= model->numvertices; ++i)
        for (int a = 0; a < 3; ++a) {
            const float v = model->vertices[3 * i + a];
            if (v < lo[a])
                lo[a] = v;
            if (v > hi[a])
                hi[a] = v;
        }
}

} // namespace

std::array<float, 3> glmExtents(const glm_model* model) {
    std::array<float, 3> out{0.0f, 0.0f, 0.0f};
    if (!model || model->numvertices == 0)
        return out;
    float lo[3], hi[3];
    bounds(model, lo, hi);
    for (int a = 0; a < 3; ++a)
        out[a] = std::fabs(hi[a]) + std::fabs(lo[a]);
    return out;
}

// Moves the centre to the origin and scales so that the largest extent becomes 2, with one factor
// for the three axes to keep the proportions. With x from -2 to 2 and y from 0 to 1 the extents
// are 4 and 1, the factor is 0.5, and the result runs from -1 to 1 and from -0.25 to 0.25. Returns
// the factor.
float glmFitToUnit(glm_model* model) {
    if (!model || model->numvertices == 0)
        return 1.0f;
    float lo[3], hi[3];
    bounds(model, lo, hi);
    float largest = 0.0f;
    float centre[3];
    for (int a = 0; a < 3; ++a) {
        const float extent = std::fabs(hi[a]) + std::fabs(lo[a]);
        if (extent > largest)
            largest = extent;
        centre[a] = (hi[a] + lo[a]) / 2.0f;
    }
    // All vertices at the origin give an extent of 0; leaving here avoids dividing by it, and 1
    // says that nothing was scaled.
    if (!(largest > 0.0f))
        return 1.0f;
    const float scale = 2.0f / largest;
    for (std::size_t i = 1; i <= model->numvertices; ++i)
        for (int a = 0; a < 3; ++a) {
            float& v = model->vertices[3 * i + a];
            v = (v - centre[a]) * scale;
        }
    return scale;
}

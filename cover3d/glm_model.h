// Wavefront OBJ models with their MTL material libraries, read into memory:
// vertices, normals, texture coordinates, triangles, materials and named
// groups. The scene loader reads every model of a scene with glmReadOBJ and
// the book cover renderer measures it with glmExtents. No GL here.
//
// Vertex, normal and texture-coordinate arrays are 1-based like OBJ
// indices: entry 0 exists and is never written. A read model holds only
// faces whose every index lies within its array, so users may index
// without checking. The group list is singly linked, newest first, and
// always ends with the group "default"; the model owns all of it.
//
// A file is read twice, the first pass counting so that the second fills
// arrays of their final size. Models come from the back-end host over plain
// HTTP, so nothing in a file is trusted: tokens and lines have no length
// limit, an index outside its array, a face of fewer than three corners or
// a material library named outside the model's folder fails the read, and
// a file that reads differently in the second pass than in the first is
// refused rather than overrun.
#pragma once

#include <array>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One triangle: 1-based indices into the model's arrays; an index that the
// face does not give is 0.
struct glm_triangle {
    int vindices[3] = {0, 0, 0};
    int nindices[3] = {0, 0, 0};
    int tindices[3] = {0, 0, 0};
};

// A material of the library; material 0 is always "default".
struct _GLMmaterial {
    std::string name;
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float emissive[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // never read from a library
    float shininess = 0.0f;                       // Ns / 1000 x 128
};
using glm_material = _GLMmaterial;

// A named group of triangles.
struct glm_group {
    std::string name;
    unsigned numtriangles = 0;
    std::vector<unsigned> triangles; // numbers into the model's triangle array
    unsigned material = 0;
    glm_group* next = nullptr; // owned by the model
};

struct glm_model {
    glm_model() = default;
    glm_model(const glm_model&) = delete;
    glm_model& operator=(const glm_model&) = delete;
    ~glm_model(); // frees the group list

    std::string pathname;   // the OBJ file
    std::string mtllibname; // empty until an mtllib statement is read

    unsigned numvertices = 0;
    std::vector<float> vertices; // 3 x (numvertices + 1)
    unsigned numnormals = 0;
    std::vector<float> normals; // 3 x (numnormals + 1), empty without normals
    unsigned numtexcoords = 0;
    std::vector<float> texcoords; // 2 x (numtexcoords + 1), empty without them
    unsigned numtriangles = 0;
    std::vector<glm_triangle> triangles; // in file order
    unsigned nummaterials = 0;
    std::vector<_GLMmaterial> materials; // a read model has at least "default"
    unsigned numgroups = 0;
    glm_group* groups = nullptr; // newest first

    // The groups by name, so that a file of many groups reads in linear time.
    std::unordered_map<std::string, glm_group*> group_index;
};

// Reads the OBJ file at `path` and the material library it names. Returns
// a new model (release it with glmRelease), or null when a file cannot be
// opened or the model is not valid; each failure writes its line to the
// standard error or output.
glm_model* glmReadOBJ(const std::string& path);

// Frees the model and everything it owns; null is allowed.
void glmRelease(glm_model* model);

struct glm_release {
    void operator()(glm_model* model) const { glmRelease(model); }
};
using glm_model_ptr = std::unique_ptr<glm_model, glm_release>;

// Centres the model on the origin and scales it so that its largest
// extent (as glmExtents measures it) becomes 2; normals are left alone.
// Returns the scale factor. A model without vertices, or of no extent, is
// left as it is and 1 is returned.
float glmFitToUnit(glm_model* model);

// Per axis, |max| + |min| over the vertices: the size of the bounding box
// of a model that straddles the origin. Zero for a model without vertices.
std::array<float, 3> glmExtents(const glm_model* model);

// ---- the reader's steps ----

// Counts vertices, normals, texture coordinates and triangles, makes the
// groups, and reads the material library at its mtllib statement. False
// (with its line written) when the file is not a valid model.
[[nodiscard]] bool _glmFirstPass(glm_model* model, std::istream& file);
// Fills the arrays that the first pass sized, from the rewound file.
[[nodiscard]] bool _glmFillPass(glm_model* model, std::istream& file);
// Reads the library `name` from the model's folder. False (with its line
// written) when the name is absolute or climbs out with "..", or when the
// file cannot be opened or is not valid.
[[nodiscard]] bool _glmReadMTL(glm_model* model, const std::string& name);
// The first material of that name; 0 (with a line on the standard output)
// when there is none.
unsigned _glmFindMaterial(glm_model* model, const std::string& name);
// The group of that name, or null.
glm_group* _glmLookupGroup(glm_model* model, const std::string& name);
// The group of that name, made at the head of the list when absent.
glm_group* _glmEnsureGroup(glm_model* model, const std::string& name);
// `path` up to and including its last "/"; empty without one.
std::string _glmDirectory(const std::string& path);

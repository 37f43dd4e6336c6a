#include "cover3d/gl/book_cover_mapper.h"

#include <GL/glew.h>

namespace grap {

book_cover_mapper::book_cover_mapper(unsigned w, unsigned h)
    : ogmapper(w, h), book_cover_model(w, h) {}

void book_cover_mapper::set_state_() {
    // The one context is shared by every renderer (the cover overlay, the
    // menu preview and the action menu's cover each have one, of its own
    // size): a renderer that set its state only when made would draw with
    // the viewport and blending of the last one made. So each map sets it,
    // and making a renderer sets none.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    if (target.multisample) {
        glDisable(GL_BLEND);
        glEnable(GL_MULTISAMPLE);
    } else {
        glDisable(GL_MULTISAMPLE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
}

void book_cover_mapper::map(const gl_scene_loader& loader, const pixels_callback& done) {
    set_state_();
    target.bind_for_drawing();
    render(loader, target.multisample);
    target.read_pixels(done);
}

} // namespace grap

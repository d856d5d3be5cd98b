/*
 * Keeps a copy of the back buffer in a texture and draws it back as one quad, so a page need not
 * redraw what has not changed. A process-wide counter, raised by NoteChange from any thread, dates
 * each picture. The caller draws the still part, calls Capture with the revision it stands for,
 * and on later frames asks CanDraw before calling Draw. Draw itself does not check that the
 * picture is current. Capture, Draw and Release all need the GL context that owns the texture to
 * be current.
 */
#include "gl/StillCacheGL.h"

#include <cstring>
#include <vector>

#include "gl/TextureGL.h"
#include "platform/Log.h"

namespace {

// Starts at 1 so that it differs from the zero m_revision of a cache that has captured nothing.
std::atomic<uint64_t> g_revision{1};

// Matches whole names in the space-separated list: a hit inside a longer name is passed over and
// the search goes on behind it. Without a current context the list may be null, which counts as
// not supported.
bool HasExtension(const char* name) {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all) return false;
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(all, name); p; p = std::strstr(p + n, name))
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// The state Draw changes, put back as it was: a live part drawn after the picture must see the
// state it would have seen without it.
struct SavedState {
    // The colour and normal arrays need just their enable flags, as Draw switches them off but
    // never sets their pointers. The vertex and texture coordinate arrays are re-pointed by Draw,
    // so their size, type, stride and address are kept too.
    GLboolean blend, alphaTest, lighting, texture2D, cull, scissor, fog, depth;
    GLboolean vertexArray, texCoordArray, colorArray, normalArray;
    GLint binding = 0, envMode = 0;
    GLint vSize = 0, vType = 0, vStride = 0, tSize = 0, tType = 0, tStride = 0;
    void* vPointer = nullptr;
    void* tPointer = nullptr;
    GLfloat colour[4] = {1, 1, 1, 1};

    SavedState() {
        blend = glIsEnabled(GL_BLEND);
        alphaTest = glIsEnabled(GL_ALPHA_TEST);
        lighting = glIsEnabled(GL_LIGHTING);
        texture2D = glIsEnabled(GL_TEXTURE_2D);
        cull = glIsEnabled(GL_CULL_FACE);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        fog = glIsEnabled(GL_FOG);
        depth = glIsEnabled(GL_DEPTH_TEST);
        vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
        texCoordArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        colorArray = glIsEnabled(GL_COLOR_ARRAY);
        normalArray = glIsEnabled(GL_NORMAL_ARRAY);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
        glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &vSize);
        glGetIntegerv(GL_VERTEX_ARRAY_TYPE, &vType);
        glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &vStride);
        glGetPointerv(GL_VERTEX_ARRAY_POINTER, &vPointer);
        glGetIntegerv(GL_TEXTURE_COORD_ARRAY_SIZE, &tSize);
        glGetIntegerv(GL_TEXTURE_COORD_ARRAY_TYPE, &tType);
        glGetIntegerv(GL_TEXTURE_COORD_ARRAY_STRIDE, &tStride);
        glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &tPointer);
        glGetFloatv(GL_CURRENT_COLOR, colour);
    }
    static void Set(GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); }
    static void SetClient(GLenum array, GLboolean on) {
        on ? glEnableClientState(array) : glDisableClientState(array);
    }
    // Matrices are not part of this; Draw pushes and pops them itself. Any further state that Draw
    // comes to change must be added both to the constructor and here.
    void Restore() const {
        Set(GL_BLEND, blend);
        Set(GL_ALPHA_TEST, alphaTest);
        Set(GL_LIGHTING, lighting);
        Set(GL_TEXTURE_2D, texture2D);
        Set(GL_CULL_FACE, cull);
        Set(GL_SCISSOR_TEST, scissor);
        Set(GL_FOG, fog);
        Set(GL_DEPTH_TEST, depth);
        glVertexPointer(vSize, static_cast<GLenum>(vType), vStride, vPointer);
        glTexCoordPointer(tSize, static_cast<GLenum>(tType), tStride, tPointer);
        SetClient(GL_VERTEX_ARRAY, vertexArray);
        SetClient(GL_TEXTURE_COORD_ARRAY, texCoordArray);
        SetClient(GL_COLOR_ARRAY, colorArray);
        SetClient(GL_NORMAL_ARRAY, normalArray);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(binding));
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
        glColor4f(colour[0], colour[1], colour[2], colour[3]);
    }
};

} // namespace

namespace stillgl {

uint64_t Revision() {
    return g_revision.load(std::memory_order_acquire);
}

void NoteChange() {
    g_revision.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace stillgl

CStillCacheGL::~CStillCacheGL() {
    Release();
}

void CStillCacheGL::Release() {
    if (m_uTexture) glDeleteTextures(1, &m_uTexture);
    m_uTexture = 0;
    m_nTexWidth = m_nTexHeight = 0;
    m_bValid = false;
}

// The cheap tests come first, so the driver is asked for the viewport only when the picture is
// otherwise usable. The comparison includes the viewport's origin, so a moved viewport rejects the
// picture as a resized one does.
bool CStillCacheGL::CanDraw() const {
    if (!m_bValid || !m_uTexture || m_revision != stillgl::Revision()) return false;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    return std::memcmp(vp, m_viewport, sizeof(vp)) == 0;
}

bool CStillCacheGL::Capture(uint64_t revision) {
    // Dropped before anything can fail, so every early return leaves no picture that CanDraw would
    // accept.
    m_bValid = false;
    if (m_bBroken) return false;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const int w = vp[2], h = vp[3];
    if (w <= 0 || h <= 0) return false;
    // Errors left by earlier GL calls are drained here; otherwise the check after the upload would
    // blame them on the copy and give up caching for good.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    // The texture only grows: a smaller viewport reuses the larger one and fills its lower left
    // part. Release also zeroes the sizes, which are set anew right after.
    if (!m_uTexture || w > m_nTexWidth || h > m_nTexHeight) {
        Release();
        const bool npot =
            HasExtension("GL_OES_texture_npot") || HasExtension("GL_ARB_texture_non_power_of_two");
        m_nTexWidth = npot ? w : NextPow2(w);
        m_nTexHeight = npot ? h : NextPow2(h);
        glGenTextures(1, &m_uTexture);
        glBindTexture(GL_TEXTURE_2D, m_uTexture);
        // The default minifying filter expects mipmaps, and with only level 0 present the texture
        // would count as incomplete. Nearest sampling also keeps texels exact, as the quad is
        // drawn at one texel per pixel.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Allocates storage without contents. Texels beyond w by h stay undefined, and Draw keeps
        // its texture coordinates inside the filled part.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_nTexWidth, m_nTexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    } else {
        glBindTexture(GL_TEXTURE_2D, m_uTexture);
    }
    // Read back and uploaded rather than glCopyTexSubImage2D: on the software renderer that copy
    // runs a blit shader whose compilation alone keeps some 4 MB resident.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Rows must follow each other without padding, to match the buffer of w * h * 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glReadPixels(vp[0], vp[1], w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL holds an error until it is read, so this one check covers the allocation, the read and
    // the upload.
    const GLenum error = glGetError();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (error != GL_NO_ERROR) {
        DebugPrintf(u"ERR:[%s]: the back buffer cannot be copied (0x%x): pages draw in full\r\n",
                    u"CStillCacheGL::Capture", static_cast<unsigned>(error));
        Release();
        m_bBroken = true;
        return false;
    }
    std::memcpy(m_viewport, vp, sizeof(vp));
    // Takes the caller's number, not the current one: if the revision was read before drawing and
    // something changed meanwhile, CanDraw sees the difference and refuses the picture.
    m_revision = revision;
    m_bValid = true;
    ++m_nCaptures;
    return true;
}

void CStillCacheGL::Draw() {
    if (!m_uTexture) return;
    const SavedState saved;
    // Uses the size at capture, not the texture's size. A picture 800 wide in a texture 1024 wide
    // gives s = 0.78125, so only the filled part is shown.
    const float w = static_cast<float>(m_viewport[2]), h = static_cast<float>(m_viewport[3]);
    const float s = w / static_cast<float>(m_nTexWidth), t = h / static_cast<float>(m_nTexHeight);
    // Static: the arrays stay referenced by the GL state until restored below.
    static GLfloat s_vertices[8];
    static GLfloat s_coords[8];
    // Strip order is bottom left, bottom right, top left, top right. glReadPixels also starts at
    // the bottom row, so the picture needs no flip.
    const GLfloat v[8] = {0, 0, w, 0, 0, h, w, h};
    const GLfloat c[8] = {0, 0, s, 0, 0, t, s, t};
    std::memcpy(s_vertices, v, sizeof(v));
    std::memcpy(s_coords, c, sizeof(c));

    // All three matrices are replaced, as a leftover texture matrix would shift the picture just
    // as a model view would. The projection maps one unit to one pixel.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrthof(0, w, 0, h, -1, 1);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FOG);
    // With the depth test off the quad writes no depth either, so it cannot hide the live parts
    // drawn afterwards.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_uTexture);
    // Replace mode takes the texel as it is, whatever the current colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, s_vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, s_coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    saved.Restore();
    ++m_nDraws;
}

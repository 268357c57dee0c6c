#include "platform/window.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // the wire-to-event hook; it defines min and max as macros
#undef min
#undef max

#include "platform/key_table.h"
#include "platform/x11_errors.h"
#include "platform/x11_keyboard.h"
#include "platform/x11_window_manager.h"

namespace tav {

namespace {

// Everything here is touched by the main thread only.
struct WindowSide {
    Runtime* rt = nullptr;
    FullScreen full_screen;
    int client_width = 640;
    int client_height = 400;
    bool repaint_owed = false;  // the window was resized or uncovered since it was last drawn
    int swapped_width = 0;      // the client area's size at the last swap
    int swapped_height = 0;
    bool reshape_wait = true;  // set at start and by every request for a size, cleared by every reshape
    int reshape_asked_at = -1;  // ms since start of the latest request for a size
    bool in_display = false;
    Viewport viewport;
    GLuint texture = 0;
    int texture_width = 0;
    int texture_height = 0;
    uint64_t title_seen = 0;
    int size_asked_at = -1;  // ms since start when a new size was asked for; -1 when answered
    int size_last_asked = -1;  // ms since start of the latest request; -1 after an answer
    int size_asks = 0;         // requests made since the window manager last changed the window
    int asked_width = 0;       // the client area's size when the latest request went
    int asked_height = 0;
    bool texture_behind = false;  // the shown picture is not in the texture yet
    Atom wm_delete_window = 0;
    Window window = 0;
    PauseKeys pause_keys;
    int32_t pause_pressed = 0;  // the code reported for the Pause key's press, for its release
};

// freeglut's callbacks are plain functions: this is how they reach the runtime.
WindowSide side;

// How long the window waits for the size it asked for before drawing anyway, and before it
// asks again; each further request waits twice as long as the one before.
constexpr int size_answer_ms = 100;
// Requests for the picture's size that a window manager may leave unanswered (or refuse) before
// the window keeps the size it was given: a tiling manager, or a screen smaller than the picture,
// keeps the window at another size for good. 100 + 200 + ... + 1600 ms: enough for a manager
// that drops a request while it takes the window on, and few enough to be no burden.
constexpr int size_asks_max = 6;

// A manager that refuses a size sends no reshape: a request unanswered for this long is taken as
// refused, and a full-screen step waits for it no more.
constexpr int reshape_refused_ms = 1000;

// Asks for a client area of width x height; the next full-screen step waits for the answer.
void ask_for_size(int width, int height, int now) {
    glutReshapeWindow(width, height);
    glutPostRedisplay();
    side.reshape_wait = true;
    side.reshape_asked_at = now;
}

// Whether the window still waits for the answer to a request for a size (or for its first size).
bool awaiting_reshape(int now) {
    return side.reshape_wait && (side.reshape_asked_at < 0 || now - side.reshape_asked_at < reshape_refused_ms);
}

// The window manager changed the window (its size, its state, or took it on anew): it may take
// the picture's size now, so the window asks for it afresh.
void manager_changed_window() {
    side.size_asks = 0;
    side.size_last_asked = -1;
}

using WireToEvent = Bool (*)(::Display*, XEvent*, xEvent*);
WireToEvent xlib_client_message = nullptr;

// The close button must not close the window: freeglut would destroy it at once, while the
// window has to stay until the exit sequence ends the process. The message is taken out of
// the event stream before freeglut sees it and only sets the close request.
bool is_close_message(const XEvent& event) {
    return event.type == ClientMessage && event.xclient.format == 32 &&
           static_cast<Atom>(event.xclient.data.l[0]) == side.wm_delete_window;
}

Bool intercept_close(::Display* display, XEvent* event, xEvent* wire) {
    const Bool keep = xlib_client_message(display, event, wire);
    if (keep && is_close_message(*event)) {
        side.rt->errors.close_request.store(true, std::memory_order_release);
        return False;
    }
    return keep;
}

// A close message that arrived while the window was being made, before the hook was in place,
// already waits in Xlib's queue: it is taken out the same way.
void take_early_close_messages(::Display* display) {
    XEvent event;
    const auto matches = [](::Display*, XEvent* e, XPointer) -> Bool { return is_close_message(*e); };
    while (XCheckIfEvent(display, &event, matches, nullptr))
        side.rt->errors.close_request.store(true, std::memory_order_release);
}

// Every key event passes here as Xlib reads it, before freeglut sees it.
//
// freeglut reports neither Pause nor Break: their events are taken out of the stream and go
// straight to the key handlers.
//
// For the other keys two things freeglut would hide are kept. Xlib turns Ctrl+3 into character
// 27 (Esc, which would end the tool), Ctrl+8 into 127 and Ctrl+2 into 0, so freeglut looks the
// character up without Ctrl: the key's own character arrives and the held Ctrl picks its column
// of the translation table. And the modifiers held before the event travel with it, in place
// of the pointer position that key callbacks are given and this tool does not use, so that
// each callback sees its own event's modifiers in order, however many events were read at once.
WireToEvent xlib_key_press = nullptr;
WireToEvent xlib_key_release = nullptr;
constexpr int carries_state = 0x40000000;

// A key already held down when the window gets the keyboard was pressed elsewhere: in an error
// box most often, the key that answered it, whose repeats would otherwise act here once the box
// has gone (a held space stepping the alignment on and on). Its repeats are dropped until it is
// let go. The server tells which keys are down whenever the window may have got the keyboard
// (KeymapNotify, after each FocusIn and EnterNotify); those the window has not seen go down were
// pressed elsewhere. Repeats come as presses alone (detectable auto-repeat), so that a key's
// release is its real one.
bool down_here[256] = {};       // pressed in this window and not let go since
bool held_elsewhere[256] = {};  // held down since before the window had the keyboard
WireToEvent xlib_keymap_notify = nullptr;

Bool intercept_keymap(::Display* display, XEvent* event, xEvent* wire) {
    const Bool keep = xlib_keymap_notify(display, event, wire);
    if (keep && event->type == KeymapNotify) {
        // The vector's first byte (key codes 0 to 7, which no key has) is not sent.
        for (int k = 8; k < 256; ++k) {
            const bool down = (static_cast<unsigned char>(event->xkeymap.key_vector[k / 8]) >> (k % 8)) & 1;
            down_here[k] = down_here[k] && down;
            held_elsewhere[k] = down && !down_here[k];
        }
    }
    return keep;
}

Bool intercept_keys(::Display* display, XEvent* event, xEvent* wire) {
    const bool press = (wire->u.u.type & 0x7f) == KeyPress;  // without the sent-event bit
    const Bool keep = (press ? xlib_key_press : xlib_key_release)(display, event, wire);
    if (!keep || (event->type != KeyPress && event->type != KeyRelease)) return keep;
    const unsigned keycode = event->xkey.keycode & 0xFF;
    if (held_elsewhere[keycode]) {
        if (event->type == KeyPress) return False;
        held_elsewhere[keycode] = false;  // the release goes on: the held-key record forgets the key
    }
    down_here[keycode] = event->type == KeyPress;
    const int32_t code = side.pause_keys.code_for(event->xkey.keycode, event->xkey.state);
    if (code == 0) {
        event->xkey.x = carries_state | static_cast<int>(event->xkey.state & 0xFFFF);
        event->xkey.state &= ~static_cast<unsigned>(ControlMask);
        return keep;
    }
    if (event->type == KeyPress) {
        side.pause_pressed = code;
        side.rt->input.handle_key_press(code);
    } else {
        side.rt->input.handle_key_release(side.pause_pressed ? side.pause_pressed : code);
        side.pause_pressed = 0;
    }
    return False;
}

// An X window keeps no picture of its own: whatever was covered, or is new after a resize, must
// be drawn again. freeglut turns an expose into a plain redisplay, which draws only for a newer
// picture; the expose is noted here on its way in, so that the redisplay draws all the same.
WireToEvent xlib_expose = nullptr;

Bool intercept_expose(::Display* display, XEvent* event, xEvent* wire) {
    const Bool keep = xlib_expose(display, event, wire);
    if (keep && event->type == Expose) side.repaint_owed = true;
    return keep;
}

// Another client can destroy the window outright (xdotool windowclose). The window library
// takes no notice: it stops drawing the window and the tool would go on without one, beyond the
// user's reach. The tool ends instead, as for any other X fault.
WireToEvent xlib_destroy_notify = nullptr;

Bool intercept_destroy(::Display* display, XEvent* event, xEvent* wire) {
    const Bool keep = xlib_destroy_notify(display, event, wire);
    if (keep && event->type == DestroyNotify && event->xdestroywindow.window == side.window) tool_window_destroyed();
    return keep;
}

// What the window manager does to the window besides its size (which the reshape callback
// tells): it changes the window's state (maximised, full screen, ...) or takes it on (reparents
// it, a window manager starting or one taking the window on late).
WireToEvent xlib_property_notify = nullptr;
WireToEvent xlib_reparent_notify = nullptr;
Atom net_wm_state = 0;

Bool intercept_manager_changes(::Display* display, XEvent* event, xEvent* wire) {
    const bool property = (wire->u.u.type & 0x7f) == PropertyNotify;
    const Bool keep = (property ? xlib_property_notify : xlib_reparent_notify)(display, event, wire);
    if (!keep) return keep;
    if ((event->type == PropertyNotify && event->xproperty.window == side.window &&
         event->xproperty.atom == net_wm_state) ||
        (event->type == ReparentNotify && event->xreparent.window == side.window))
        manager_changed_window();
    return keep;
}

void close_callback() { side.rt->errors.close_request.store(true, std::memory_order_release); }

// ---- Keyboard and mouse ----

// The modifiers held just before a key event. freeglut reports Shift, Ctrl and Alt only as they
// go down and up in this window, so one released in another window (Alt+Tab) would stay held
// and turn every key into its Alt form: the held-key record follows the event's state first.
ModifierState modifiers_of_this_event(int x) {
    ModifierState down;
    if (x & carries_state) {
        const unsigned state = static_cast<unsigned>(x) & 0xFFFF;
        down = {(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0};
    } else {
        const int mods = glutGetModifiers();
        down = {(mods & GLUT_ACTIVE_SHIFT) != 0, (mods & GLUT_ACTIVE_CTRL) != 0, (mods & GLUT_ACTIVE_ALT) != 0};
    }
    side.rt->input.held.follow_modifiers(down);
    return down;
}

int32_t character_key_code(unsigned char character, int x) {
    const ModifierState down = modifiers_of_this_event(x);
    // Looked up without Ctrl (above), the character needs no undoing of control codes.
    const bool ctrl_applied = !(x & carries_state) && down.ctrl;
    return key_code_from_character(character, ctrl_applied, down.shift);
}

void keyboard_down_callback(unsigned char character, int x, int) {
    side.rt->input.handle_key_press(character_key_code(character, x));
}

void keyboard_up_callback(unsigned char character, int x, int) {
    side.rt->input.handle_key_release(character_key_code(character, x));
}

void special_down_callback(int glut_key, int x, int) {
    modifiers_of_this_event(x);
    if (const int32_t code = key_code_from_special(glut_key)) side.rt->input.handle_key_press(code);
}

void special_up_callback(int glut_key, int x, int) {
    modifiers_of_this_event(x);
    if (const int32_t code = key_code_from_special(glut_key)) side.rt->input.handle_key_release(code);
}

void mouse_button_callback(int button, int state, int x, int y) {
    side.rt->input.mouse_button(button, state == GLUT_DOWN, x, y);
}

void mouse_motion_callback(int x, int y) { side.rt->input.mouse_motion(x, y); }

void mouse_wheel_callback(int, int direction, int, int) { side.rt->input.mouse_wheel(direction); }

// Alt+Enter, from the key-press handler on this thread.
void full_screen_step() { side.full_screen.step(); }

// A window without a sizing border: title bar, system menu, minimise, maximise and close.
// The minimum and maximum sizes stay apart, or window managers drop maximise and full screen.
void ask_for_fixed_border(::Display* display, Window window) {
    enum : unsigned long { functions = 1, decorations = 2 };
    enum : unsigned long { func_move = 4, func_minimize = 8, func_maximize = 16, func_close = 32 };
    enum : unsigned long { decor_border = 2, decor_title = 8, decor_menu = 16, decor_minimize = 32, decor_maximize = 64 };
    const long hints[5] = {
        static_cast<long>(functions | decorations),
        static_cast<long>(func_move | func_minimize | func_maximize | func_close),
        static_cast<long>(decor_border | decor_title | decor_menu | decor_minimize | decor_maximize),
        0, 0};
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
}

void apply_title() {
    std::string title;
    if (side.rt->display.title_changed(side.title_seen, title)) glutSetWindowTitle(title.c_str());
}

void upload(const FrameSlot& slot) {
    glBindTexture(GL_TEXTURE_2D, side.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (slot.width != side.texture_width || slot.height != side.texture_height) {
        // Stored as the pixels are laid out, so the upload is a plain copy; the alpha byte is
        // still ignored, as blending is off and only the colour channels reach the window.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, slot.width, slot.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     slot.pixels.get());
        side.texture_width = slot.width;
        side.texture_height = slot.height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, slot.width, slot.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        slot.pixels.get());
    }
}

void draw_picture() {
    const Viewport& v = side.viewport;
    glViewport(0, 0, side.client_width, side.client_height);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (side.texture_width == 0) return;  // before the first picture: black
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, side.client_width, side.client_height, 0, -1, 1);  // window pixels, top-left origin
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, side.texture);
    const GLint filter = v.smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const auto x0 = static_cast<GLfloat>(v.left), y0 = static_cast<GLfloat>(v.top);
    const auto x1 = static_cast<GLfloat>(v.left + v.drawn_width), y1 = static_cast<GLfloat>(v.top + v.drawn_height);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(x0, y0);
    glTexCoord2f(1, 0), glVertex2f(x1, y0);
    glTexCoord2f(1, 1), glVertex2f(x1, y1);
    glTexCoord2f(0, 1), glVertex2f(x0, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

// A window manager keeps a maximised window at the screen's size and ignores its requests to
// be resized; the window first asks to leave the maximised state (EWMH), so that it can take
// its picture's size again. Without a window manager nobody reads the message.
void leave_maximised_state() {
    ::Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (!display || !window) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 0;  // remove
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

void display_callback() {
    if (side.in_display) return;
    side.in_display = true;
    Runtime& rt = *side.rt;
    FullScreen& fs = side.full_screen;

    // During a pause no newer picture is taken: the window keeps the picture it shows, and shows
    // it again whenever the window system asks.
    const bool paused = rt.errors.pause_flag.load(std::memory_order_acquire);
    const FrameSlot* picture = nullptr;
    if (!paused) {
        const FrameSlots::Choice choice = rt.display.slots().choose_for_display();
        picture = choice.slot;
        side.texture_behind |= choice.newer;  // shown from now on, uploaded at the next drawing
    }
    // The size of what is drawn: the shown picture, or what the texture holds (nothing before
    // the first picture: the window is then black).
    const int32_t width = picture ? picture->width : side.texture_width;
    const int32_t height = picture ? picture->height : side.texture_height;
    const int now = glutGet(GLUT_ELAPSED_TIME);

    // The window follows the picture's size; a user's resize snaps back. A request can go
    // unanswered (one made while a window manager takes the window on can be lost), so the
    // size is asked for again while it differs, once the last request has had its while, twice
    // as long each time. A manager may refuse for good (a tiling one; a screen too small): after
    // a few requests the window keeps the size it has, until the manager changes the window.
    if (width > 0 && fs.mode == 0 && !fs.request_pending() &&
        (width != side.client_width || height != side.client_height) && side.size_asks < size_asks_max &&
        (side.size_last_asked < 0 || now - side.size_last_asked >= size_answer_ms << std::max(side.size_asks - 1, 0))) {
        leave_maximised_state();
        ask_for_size(width, height, now);
        side.size_last_asked = now;
        ++side.size_asks;
        side.asked_width = side.client_width;
        side.asked_height = side.client_height;
        if (side.size_asked_at < 0) side.size_asked_at = now;
    }
    const bool newer_to_draw = side.texture_behind && !paused;
    if (!(newer_to_draw || side.repaint_owed || fs.request_pending())) {
        side.in_display = false;
        return;
    }
    // Drawing into the old size just before the new one arrives would hold the main thread for a
    // whole upload and swap, and delay the reshape by as much; once the window manager has had
    // a while to answer (it may refuse the size), the picture is drawn at whatever size we have.
    // What is owed stays owed until then.
    if (side.size_asked_at >= 0 && now - side.size_asked_at < size_answer_ms) {
        side.in_display = false;
        return;
    }
    if (fs.request_pending() && !awaiting_reshape(now) && width > 0) {
        if (fs.request == 0 && fs.mode != 0) {
            glutLeaveFullScreen();
            ask_for_size(width, height, now);
        } else if (fs.request != 0 && fs.mode == 0) {
            glutFullScreen();
        }
        fs.mode = fs.request;
        fs.request = -1;
    }
    side.viewport = compute_viewport(width, height, side.client_width, side.client_height, fs.mode, fs.smoothing);
    if (width > 0) rt.input.set_frame_placement(side.viewport);
    if (picture && side.texture_behind) {
        upload(*picture);
        side.texture_behind = false;
    }
    // Whatever the window system asks for while this drawing is made is owed again.
    const bool asked = side.repaint_owed;
    side.repaint_owed = false;
    draw_picture();
    // During a pause the window keeps its last picture, but shows it again when asked to.
    if (!paused || asked) {
        glutSwapBuffers();
        // The GL library takes the window's new size only from a swap on: the first drawing after
        // a resize can come out at the old size, leaving the rest of the window unpainted, so
        // it is made once more.
        if (side.client_width != side.swapped_width || side.client_height != side.swapped_height) {
            side.swapped_width = side.client_width;
            side.swapped_height = side.client_height;
            side.repaint_owed = true;
            glutPostRedisplay();
        }
    }
    side.in_display = false;
}

void frame_timer_callback(int) {
    apply_title();
    glutPostRedisplay();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    glutTimerFunc(1000 / 60 - 4, frame_timer_callback, 0);
}

void reshape_callback(int width, int height) {
    side.client_width = width;
    side.client_height = height;
    side.repaint_owed = true;
    side.reshape_wait = false;
    side.size_asked_at = -1;
    // A size other than the one the window had when it last asked: the manager changed it (or
    // answered with the picture's size, and there is nothing more to ask).
    if (width != side.asked_width || height != side.asked_height) manager_changed_window();
    glutPostRedisplay();  // the picture at the new size, without waiting for the next tick
}

// The window library's fatal errors (no display; no GL context, which a display lost while the
// window is made also gives) end the process through exit, whose handlers tear down what the
// other threads still use: they are told on one line and end the process at once instead.
void window_library_error(const char* format, va_list args) {
    char message[400];
    std::vsnprintf(message, sizeof message, format, args);
    const std::string line = std::string("freeglut: ") + message;
    end_with_line(line.c_str());
}

// The display freeglut opens: the one named by -display on the command line, else $DISPLAY.
const char* display_name(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-display") == 0) return argv[i + 1];
    return nullptr;
}

}  // namespace

int run_window(int argc, char** argv, Runtime& rt) {
    side.rt = &rt;
    // Where no window manager places the window, it is made with its top-left corner at the
    // screen's, so that it lies wholly on the screen as it grows to its picture's size (a
    // screen too small for the picture shows its top-left part); a window manager places it
    // itself.
    bool placed_by_manager = true;
    if (::Display* display = XOpenDisplay(display_name(argc, argv))) {
        forget_vanished_window_manager(display);
        placed_by_manager = window_manager_places_windows(display);
        XCloseDisplay(display);
    }
    glutInitErrorFunc(window_library_error);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH);
    if (!glutGet(GLUT_DISPLAY_MODE_POSSIBLE)) return 1;
    glutInitWindowSize(640, 400);
    if (!placed_by_manager && glutGet(GLUT_INIT_WINDOW_X) < 0 && glutGet(GLUT_INIT_WINDOW_Y) < 0)
        glutInitWindowPosition(0, 0);  // a place given by -geometry is kept
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);

    // The title set last wins: whatever the program thread set so far names the window, and
    // later changes are applied by the frame timer.
    std::string title = "Untitled";
    rt.display.title_changed(side.title_seen, title);
    if (glutCreateWindow(title.c_str()) <= 0) return 1;
    apply_title();

    ::Display* display = glXGetCurrentDisplay();
    if (display) {
        side.window = static_cast<Window>(glXGetCurrentDrawable());
        set_tool_window(side.window);
        xlib_destroy_notify = XESetWireToEvent(display, DestroyNotify, intercept_destroy);
        side.wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
        xlib_client_message = XESetWireToEvent(display, ClientMessage, intercept_close);
        take_early_close_messages(display);
        side.pause_keys = find_pause_keys(display);
        xlib_key_press = XESetWireToEvent(display, KeyPress, intercept_keys);
        xlib_key_release = XESetWireToEvent(display, KeyRelease, intercept_keys);
        xlib_keymap_notify = XESetWireToEvent(display, KeymapNotify, intercept_keymap);
        XkbSetDetectableAutoRepeat(display, True, nullptr);
        xlib_expose = XESetWireToEvent(display, Expose, intercept_expose);
        net_wm_state = XInternAtom(display, "_NET_WM_STATE", False);
        xlib_property_notify = XESetWireToEvent(display, PropertyNotify, intercept_manager_changes);
        xlib_reparent_notify = XESetWireToEvent(display, ReparentNotify, intercept_manager_changes);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, side.window, &attributes))
            XSelectInput(display, side.window, attributes.your_event_mask | PropertyChangeMask | KeymapStateMask);
        ask_for_fixed_border(display, side.window);
        XFlush(display);
    }

    const GLenum glew = glewInit();
    if (glew != GLEW_OK)
        rt.errors.message_box().show("Alert", reinterpret_cast<const char*>(glewGetErrorString(glew)), BoxButtons::ok);

    glGenTextures(1, &side.texture);
    glutDisplayFunc(display_callback);
    glutTimerFunc(8, frame_timer_callback, 0);
    glutReshapeFunc(reshape_callback);
    rt.input.full_screen_step = full_screen_step;
    glutKeyboardFunc(keyboard_down_callback);
    glutKeyboardUpFunc(keyboard_up_callback);
    glutSpecialFunc(special_down_callback);
    glutSpecialUpFunc(special_up_callback);
    glutMouseFunc(mouse_button_callback);
    glutMotionFunc(mouse_motion_callback);
    glutPassiveMotionFunc(mouse_motion_callback);
    glutMouseWheelFunc(mouse_wheel_callback);
    glutCloseFunc(close_callback);
    glutMainLoop();
    // The event loop ends only if the window went away after all; the process still ends
    // through the exit sequence, once the program thread has stopped.
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace tav

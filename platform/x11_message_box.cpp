#include "platform/x11_message_box.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xft/Xft.h>

#include "platform/x11_errors.h"

namespace tav {

namespace {

// A display connection of the box's own, with its GC and fonts. Connections are kept for the
// life of the process and reused by later boxes: Xft and Xrender each free their per-display
// state in a close-display hook, and after one connection is closed Xft's hook can leave
// Xrender holding freed codes for that Display address, so that a later connection opened at
// the same address sends garbage requests and the X error handler ends the process. Two boxes
// shown at the same time each take a connection of their own.
struct Connection {
    Display* display = nullptr;
    GC gc = nullptr;
    // The text's font: antialiased through Xft when fontconfig finds one, else a core font.
    XftFont* xft = nullptr;
    XftFont* title_font = nullptr;  // only measured: what a window manager's title bar needs
    XFontStruct* font = nullptr;
};

// The desktop's sans-serif face at the size desktop dialogs use, antialiased through Xft.
// Without it, the core "fixed" font; failing that a common alias, and failing that the
// server's default font of a fresh GC. Without any of them the text is still drawn in the GC's
// font, measured as if it were 6 x 13.
void choose_font(Connection& c) {
    const int screen = DefaultScreen(c.display);
    c.xft = XftFontOpenName(c.display, screen, "sans-serif:pixelsize=13");
    if (c.xft) {
        // Window managers title their frames in a bold face, usually smaller than this.
        c.title_font = XftFontOpenName(c.display, screen, "sans-serif:bold:pixelsize=14");
        return;
    }
    for (const char* name : {"fixed", "6x13"}) {
        if ((c.font = XLoadQueryFont(c.display, name))) {
            XSetFont(c.display, c.gc, c.font->fid);
            return;
        }
    }
    c.font = XQueryFont(c.display, XGContextFromGC(c.gc));
}

// Never destroyed, like the connections they list: a list destroyed at exit would drop the
// last pointers to connections that are still open.
std::mutex& idle_mutex = *new std::mutex;
std::vector<Connection*>& idle_connections = *new std::vector<Connection*>;

// A connection no other box is using, or a new one; nullptr without a display.
Connection* take_connection() {
    {
        std::lock_guard<std::mutex> lock(idle_mutex);
        if (!idle_connections.empty()) {
            Connection* c = idle_connections.back();
            idle_connections.pop_back();
            return c;
        }
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    auto* c = new Connection;
    c->display = display;
    c->gc = XCreateGC(display, RootWindow(display, DefaultScreen(display)), 0, nullptr);
    choose_font(*c);
    return c;
}

void give_back(Connection* c) {
    std::lock_guard<std::mutex> lock(idle_mutex);
    idle_connections.push_back(c);
}

// What one box holds on the server, released on every way out; the connection goes back to
// the idle ones with nothing of this box left on it.
struct Session {
    Connection* connection = nullptr;
    Display* display = nullptr;
    GC gc = nullptr;
    XftFont* xft = nullptr;
    XftFont* title_font = nullptr;
    XFontStruct* font = nullptr;
    Window window = 0;
    XftDraw* xft_draw = nullptr;
    XftColor xft_text{};
    bool xft_text_allocated = false;
    int destroy_mark = -1;  // the window's mark for the X error handler (x11_errors.h)

    explicit Session(Connection* c)
        : connection(c),
          display(c ? c->display : nullptr),
          gc(c ? c->gc : nullptr),
          xft(c ? c->xft : nullptr),
          title_font(c ? c->title_font : nullptr),
          font(c ? c->font : nullptr) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        if (!connection) return;
        const int screen = DefaultScreen(display);
        if (xft_text_allocated)
            XftColorFree(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &xft_text);
        unmark_box_window(destroy_mark);
        if (xft_draw) XftDrawDestroy(xft_draw);
        if (window) XDestroyWindow(display, window);
        // Drop what is still queued for this box, so that the next one starts clean.
        XSync(display, True);
        give_back(connection);
    }
};

int xft_width(const Session& s, XftFont* font, std::string_view run) {
    XGlyphInfo extents{};
    XftTextExtentsUtf8(s.display, font, reinterpret_cast<const FcChar8*>(run.data()), static_cast<int>(run.size()),
                       &extents);
    return extents.xOff;
}

int text_width(const Session& s, std::string_view run) {
    if (s.xft) return xft_width(s, s.xft, run);
    if (!s.font) return static_cast<int>(run.size()) * 6;
    return XTextWidth(s.font, run.data(), static_cast<int>(run.size()));
}

box::Layout layout_with(const Session& s, std::string_view title, std::string_view text, BoxButtons buttons) {
    const box::MeasureText measure = [&s](std::string_view run) { return text_width(s, run); };
    const box::FontMetrics metrics = s.xft    ? box::FontMetrics{s.xft->ascent, s.xft->descent}
                                     : s.font ? box::FontMetrics{s.font->ascent, s.font->descent}
                                              : box::FontMetrics{10, 3};
    // The title in the window manager's face; a core font's width stands in without one.
    const int title_width = s.title_font ? xft_width(s, s.title_font, title) : text_width(s, title);
    const int screen = DefaultScreen(s.display);
    const int screen_width = DisplayWidth(s.display, screen);
    const int screen_height = DisplayHeight(s.display, screen);
    return box::layout_box(text, buttons, measure, metrics, std::max(box::min_width, screen_width * 3 / 4),
                           std::max(120, screen_height - 64), title_width);
}

struct Colours {
    unsigned long background, text, face, pressed_face, border, accent, frame;
};

unsigned long colour(Display* display, int screen, unsigned short r, unsigned short g, unsigned short b,
                     unsigned long fallback) {
    XColor c{};
    c.red = static_cast<unsigned short>(r * 257);
    c.green = static_cast<unsigned short>(g * 257);
    c.blue = static_cast<unsigned short>(b * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display, DefaultColormap(display, screen), &c)) return c.pixel;
    return fallback;
}

Colours make_colours(Display* d) {
    const int s = DefaultScreen(d);
    const unsigned long white = WhitePixel(d, s), black = BlackPixel(d, s);
    return {colour(d, s, 0xF0, 0xF0, 0xF0, white), colour(d, s, 0x00, 0x00, 0x00, black),
            colour(d, s, 0xE1, 0xE1, 0xE1, white), colour(d, s, 0xCC, 0xE4, 0xF7, white),
            colour(d, s, 0xAD, 0xAD, 0xAD, black), colour(d, s, 0x00, 0x78, 0xD7, black),
            colour(d, s, 0x70, 0x70, 0x70, black)};
}

void draw_string(const Session& s, int x, int y, const std::string& run) {
    if (s.xft_draw) {
        XftDrawStringUtf8(s.xft_draw, &s.xft_text, s.xft, x, y, reinterpret_cast<const FcChar8*>(run.data()),
                          static_cast<int>(run.size()));
        return;
    }
    XDrawString(s.display, s.window, s.gc, x, y, run.data(), static_cast<int>(run.size()));
}

void draw(const Session& s, const box::Layout& layout, const box::Input& input, const Colours& c) {
    Display* d = s.display;
    XSetForeground(d, s.gc, c.background);
    XFillRectangle(d, s.window, s.gc, 0, 0, static_cast<unsigned>(layout.width), static_cast<unsigned>(layout.height));
    // A thin frame, so that the box stands out where no window manager draws one.
    XSetForeground(d, s.gc, c.frame);
    XDrawRectangle(d, s.window, s.gc, 0, 0, static_cast<unsigned>(layout.width - 1),
                   static_cast<unsigned>(layout.height - 1));

    XSetForeground(d, s.gc, c.text);
    int top = layout.text_top;
    for (const std::string& line : layout.lines) {
        draw_string(s, layout.text_x, top + layout.ascent, line);
        top += layout.line_height;
    }

    for (size_t i = 0; i < layout.buttons.size(); ++i) {
        const box::Button& b = layout.buttons[i];
        const box::Rect& r = b.rect;
        const bool pressed = input.shown_pressed() == static_cast<int>(i);
        const bool focused = input.focus() == static_cast<int>(i);
        XSetForeground(d, s.gc, pressed ? c.pressed_face : c.face);
        XFillRectangle(d, s.window, s.gc, r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
        XSetForeground(d, s.gc, focused ? c.accent : c.border);
        XDrawRectangle(d, s.window, s.gc, r.x, r.y, static_cast<unsigned>(r.width - 1),
                       static_cast<unsigned>(r.height - 1));
        if (focused) {
            XDrawRectangle(d, s.window, s.gc, r.x + 1, r.y + 1, static_cast<unsigned>(r.width - 3),
                           static_cast<unsigned>(r.height - 3));
            // The dotted focus mark inside the button.
            XSetForeground(d, s.gc, c.text);
            XSetLineAttributes(d, s.gc, 0, LineOnOffDash, CapButt, JoinMiter);
            const char dots[2] = {1, 1};
            XSetDashes(d, s.gc, 0, dots, 2);
            XDrawRectangle(d, s.window, s.gc, r.x + 4, r.y + 4, static_cast<unsigned>(r.width - 9),
                           static_cast<unsigned>(r.height - 9));
            XSetLineAttributes(d, s.gc, 0, LineSolid, CapButt, JoinMiter);
        }
        const int shift = pressed ? 1 : 0;
        XSetForeground(d, s.gc, c.text);
        draw_string(s, r.x + (r.width - text_width(s, b.label)) / 2 + shift,
                    r.y + (r.height - layout.line_height) / 2 + layout.ascent + shift, b.label);
    }
    XFlush(d);
}

int button_at(const box::Layout& layout, int x, int y) {
    for (size_t i = 0; i < layout.buttons.size(); ++i)
        if (layout.buttons[i].rect.contains(x, y)) return static_cast<int>(i);
    return -1;
}

box::Key translate_key(XKeyEvent& event) {
    KeySym sym = NoSymbol;
    char text[8];
    XLookupString(&event, text, sizeof text, &sym, nullptr);
    return box::translate_key(sym, event.state);
}

// Asks window managers to keep the box above everything, as a dialog that wants an answer,
// and to leave its size alone.
void set_window_properties(Display* d, Window w, const std::string& title, const box::Layout& layout, int x, int y) {
    XStoreName(d, w, title.c_str());
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));

    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = USPosition | PPosition | PMinSize | PMaxSize;
        size->x = x;
        size->y = y;
        size->min_width = size->max_width = layout.width;
        size->min_height = size->max_height = layout.height;
        XSetWMNormalHints(d, w, size);
        XFree(size);
    }
    XWMHints* hints = XAllocWMHints();
    if (hints) {
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
        XSetWMHints(d, w, hints);
        XFree(hints);
    }
    XClassHint* klass = XAllocClassHint();
    if (klass) {
        char name[] = "tavrikel-message-box";
        char class_name[] = "Tavrikel";
        klass->res_name = name;
        klass->res_class = class_name;
        XSetClassHint(d, w, klass);
        XFree(klass);
    }

    const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog), 1);
    const Atom states[2] = {XInternAtom(d, "_NET_WM_STATE_ABOVE", False), XInternAtom(d, "_NET_WM_STATE_MODAL", False)};
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 2);
}

long long steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes the keyboard focus once the window can have it: setting it on a window that is not
// viewable is a protocol error, which would end the process through the default handler.
bool take_focus(Display* d, Window w) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable) return false;
    // When the box goes, the keys go back to the window under the pointer (or to whatever a
    // window manager chooses).
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    return true;
}

// Whether a window asks window managers to keep it above the others, as every box does.
bool insists_on_top(Display* d, Window w) {
    if (w == None || w == PointerRoot) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A window that has gone meanwhile reads as one without the property (x11_errors.h).
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM, &type, &format,
                           &count, &after, &data) != Success)
        return false;
    bool above = false;
    if (type == XA_ATOM && format == 32 && data) {
        const Atom wanted = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        above = std::find(atoms, atoms + count, wanted) != atoms + count;
    }
    if (data) XFree(data);
    return above;
}

// Whether window w lacks the keyboard focus, and whether the window holding it insists on
// staying above as well.
struct FocusHolder {
    bool lacks_focus;
    bool insists;
};
FocusHolder focus_holder(Display* d, Window w) {
    Window holder = None;
    int revert = 0;
    XGetInputFocus(d, &holder, &revert);
    return {holder != w, holder != w && insists_on_top(d, holder)};
}

// The box gave in to a contest for the top or for the focus, and the contest has been quiet for
// a moment: it takes back what it still lacks. The window holding the focus may insist on
// staying above as well (another box, most likely): the box then leaves it be and looks again
// later, so that two boxes never trade places for ever.
void look_again(Display* d, Window w, bool obscured, box::RaisePolicy& top, box::RaisePolicy& focus) {
    using Found = box::RaisePolicy::Found;
    const long long now = steady_ms();
    const auto [lacks_focus, withheld] = focus_holder(d, w);
    if (top.look_again_at() >= 0 && top.look_again_at() <= now) {
        if (!obscured) {
            top.looked_again(now, Found::in_place);
        } else if (withheld) {
            top.looked_again(now, Found::withheld);
        } else {
            XRaiseWindow(d, w);
            top.looked_again(now, Found::taken_back);
        }
    }
    if (focus.look_again_at() >= 0 && focus.look_again_at() <= now) {
        if (withheld)
            focus.looked_again(now, Found::withheld);
        else  // not viewable (iconified, say): it takes the focus when it is mapped again
            focus.looked_again(now, lacks_focus && take_focus(d, w) ? Found::taken_back : Found::in_place);
    }
}

// The next event of the box's connection, waiting at most until the steady time `until` (-1:
// for as long as it takes); false when that time came first.
bool next_event(Display* d, XEvent& event, long long until) {
    while (until >= 0 && !XPending(d)) {
        const long long left = until - steady_ms();
        if (left <= 0) return false;
        pollfd connection{ConnectionNumber(d), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(std::min(left, 1000LL)));
    }
    XNextEvent(d, &event);
    return true;
}

// The earlier of two steady times, where -1 means never.
long long earlier(long long a, long long b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

BoxAnswer run_box(Session& s, const std::string& title, const std::string& text, BoxButtons buttons) {
    Display* d = s.display;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const box::Layout layout = layout_with(s, title, text, buttons);
    const Colours colours = make_colours(d);
    const auto [x, y] = box::centred_origin(layout.width, layout.height, DisplayWidth(d, screen), DisplayHeight(d, screen));

    XSetWindowAttributes attributes{};
    attributes.background_pixel = colours.background;
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask |
                            StructureNotifyMask | VisibilityChangeMask | FocusChangeMask;
    s.window = XCreateWindow(d, root, x, y, static_cast<unsigned>(layout.width), static_cast<unsigned>(layout.height),
                             0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    set_window_properties(d, s.window, title, layout, x, y);
    if (s.xft) {
        const XRenderColor black{0, 0, 0, 0xFFFF};
        s.xft_text_allocated =
            XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &black, &s.xft_text);
        // Should either fail, the text is still drawn, in the GC's core font.
        if (s.xft_text_allocated)
            s.xft_draw = XftDrawCreate(d, s.window, DefaultVisual(d, screen), DefaultColormap(d, screen));
    }
    // Another client may destroy the box (xdotool windowclose): the tool then says so and ends.
    s.destroy_mark = mark_box_window(s.window, s.xft_draw ? XftDrawPicture(s.xft_draw) : 0, title.c_str());
    Atom wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    const Atom wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    XSetWMProtocols(d, s.window, &wm_delete, 1);
    XMapRaised(d, s.window);

    box::Input input(buttons);
    box::RaisePolicy raise_policy;
    box::RaisePolicy focus_policy;
    bool focused = false;
    bool obscured = false;  // as the last VisibilityNotify said
    for (;;) {
        XEvent event;
        if (!next_event(d, event, earlier(raise_policy.look_again_at(), focus_policy.look_again_at()))) {
            look_again(d, s.window, obscured, raise_policy, focus_policy);
            continue;
        }
        // A reused connection may still see a late event of an earlier box's window.
        if (event.type != MappingNotify && event.xany.window != s.window) continue;
        std::optional<BoxAnswer> answer;
        bool redraw = false;
        switch (event.type) {
        case Expose: redraw = event.xexpose.count == 0; break;
        case MapNotify:
            // Shown, or shown again after being iconified: the keys belong to the box.
            if (focus_policy.covered(steady_ms()) && take_focus(d, s.window)) focused = true;
            break;
        case VisibilityNotify:
            // Another window came over the box: it must stay on top until answered. Unless
            // another box holds the keyboard: the box with the keys is the one on top, or the
            // two would restack for as long as both wait. This one looks again later, once that
            // one may have gone.
            obscured = event.xvisibility.state != VisibilityUnobscured;
            if (obscured && focus_holder(d, s.window).insists)
                raise_policy.looked_again(steady_ms(), box::RaisePolicy::Found::withheld);
            else if (obscured && raise_policy.covered(steady_ms()))
                XRaiseWindow(d, s.window);
            if (!focused) focused = take_focus(d, s.window);
            break;
        case FocusIn:
            // Given the keys (by the user, a window manager or itself), the box comes on top.
            if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior && obscured &&
                raise_policy.covered(steady_ms()))
                XRaiseWindow(d, s.window);
            break;
        case FocusOut:
            // A window mapped after the box (the tool's own, while it starts) can take the
            // focus from it under a window manager: the keys belong to the box until it is
            // answered. A contest for the focus is given up the same way as one for the top.
            // Another box that took the keyboard keeps it (the user may have chosen to answer
            // that one first): taking it back would start a contest in which keys typed
            // meanwhile go to either box. The box looks again later, once that one has gone.
            if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior) {
                if (focus_holder(d, s.window).insists)
                    focus_policy.looked_again(steady_ms(), box::RaisePolicy::Found::withheld);
                else if (focus_policy.covered(steady_ms()))
                    take_focus(d, s.window);
            }
            break;
        case DestroyNotify: box_window_destroyed(s.window);
        case MappingNotify: XRefreshKeyboardMapping(&event.xmapping); break;
        case KeyPress:
            answer = input.key(translate_key(event.xkey));
            redraw = true;
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1) {
                input.press(button_at(layout, event.xbutton.x, event.xbutton.y));
                redraw = true;
            }
            break;
        case MotionNotify:
            input.motion(button_at(layout, event.xmotion.x, event.xmotion.y));
            redraw = true;
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1) {
                answer = input.release(button_at(layout, event.xbutton.x, event.xbutton.y));
                redraw = true;
            }
            break;
        case ClientMessage:
            if (event.xclient.message_type == wm_protocols && event.xclient.format == 32 &&
                static_cast<Atom>(event.xclient.data.l[0]) == wm_delete)
                answer = input.close_button();
            break;
        default: break;
        }
        if (answer) return *answer;
        if (redraw) draw(s, layout, input, colours);
    }
}

}  // namespace

BoxAnswer X11MessageBox::show(const std::string& title, const std::string& text, BoxButtons buttons) {
    return show(title, text, buttons, [] {});
}

BoxAnswer X11MessageBox::show(const std::string& title, const std::string& text, BoxButtons buttons,
                              const std::function<void()>& answered) {
    Session s(take_connection());
    BoxAnswer answer = BoxAnswer::not_shown;
    if (s.display) {
        try {
            answer = run_box(s, title, text, buttons);
        } catch (const std::exception&) {
            // Out of storage while laying the box out: it could not be shown (counts as Yes).
        }
    }
    // Told while the window is still there (the session takes it away on return): once it goes,
    // the keyboard goes elsewhere.
    answered();
    return answer;
}

std::optional<box::Layout> X11MessageBox::layout_on_display(const std::string& title, const std::string& text,
                                                            BoxButtons buttons) {
    Session s(take_connection());
    if (!s.display) return std::nullopt;
    return layout_with(s, title, text, buttons);
}

}  // namespace tav

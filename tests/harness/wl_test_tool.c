// A Wayland client for Folvane's tests on wlroots compositors (sway) and, for drags and clicks, KWin:
//
//   wl-test-tool drag X1 Y1 X2 Y2   press the left button at (X1,Y1), move to (X2,Y2) in steps,
//                                   release there (a virtual pointer, wlr-virtual-pointer v1; on
//                                   KWin its fake input, org_kde_kwin_fake_input v3)
//   wl-test-tool click X Y          press and release the left button at (X,Y)
//   wl-test-tool outputs            print each output as "NAME X,Y WxH SCALE" (logical layout)
//   wl-test-tool capture FILE.png   every output into one PNG (wlr-screencopy v1), laid out as the
//                                   compositor's logical layout times the largest output scale,
//                                   lower-scale outputs enlarged (nearest neighbour); no cursor
//
// Coordinates are logical, in the compositor's layout (the same as QScreen geometry).
//
// Invoked under the name "grim" it is `capture` with the argument form xdg-desktop-portal-wlr
// uses ("grim [--] FILE"): that portal backend runs a program of that name for its Screenshot
// call, and the harness puts this tool on the portal's PATH under that name instead.  While the
// file /tmp/folvane-grim-fails exists it fails as grim, so tests see the portal refuse.
#define _GNU_SOURCE
#include <errno.h>
#include <linux/input-event-codes.h>
#include <png.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "kde-fake-input-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

enum { kMaxOutputs = 16 };

struct Output {
    struct wl_output* output;
    struct zxdg_output_v1* xdg_output;
    char name[64];
    int32_t x, y, width, height;  // logical
    int32_t scale;
    // capture
    struct wl_buffer* buffer;
    void* pixels;
    size_t size;
    uint32_t format, buffer_width, buffer_height, stride;
    bool y_invert, done, failed;
};

struct State {
    struct wl_display* display;
    struct wl_registry* registry;
    struct wl_shm* shm;
    struct wl_seat* seat;
    struct zxdg_output_manager_v1* xdg_output_manager;
    struct zwlr_screencopy_manager_v1* screencopy;
    struct zwlr_virtual_pointer_manager_v1* pointer_manager;
    struct org_kde_kwin_fake_input* fake_input;  // KWin's input injection, where wlr's is missing
    struct Output outputs[kMaxOutputs];
    int output_count;
};

static void die(const char* what) {
    fprintf(stderr, "wl-test-tool: %s\n", what);
    exit(1);
}

// ---- outputs ----

static void output_geometry(void* data, struct wl_output* o, int32_t x, int32_t y, int32_t pw, int32_t ph,
                            int32_t subpixel, const char* make, const char* model, int32_t transform) {
    (void)data, (void)o, (void)x, (void)y, (void)pw, (void)ph, (void)subpixel, (void)make, (void)model, (void)transform;
}
static void output_mode(void* data, struct wl_output* o, uint32_t flags, int32_t w, int32_t h, int32_t refresh) {
    (void)data, (void)o, (void)flags, (void)w, (void)h, (void)refresh;
}
static void output_done(void* data, struct wl_output* o) { (void)data, (void)o; }
static void output_scale(void* data, struct wl_output* o, int32_t factor) {
    (void)o;
    ((struct Output*)data)->scale = factor;
}
static const struct wl_output_listener output_listener = {
    .geometry = output_geometry, .mode = output_mode, .done = output_done, .scale = output_scale};

static void xdg_position(void* data, struct zxdg_output_v1* x, int32_t px, int32_t py) {
    (void)x;
    struct Output* out = data;
    out->x = px;
    out->y = py;
}
static void xdg_size(void* data, struct zxdg_output_v1* x, int32_t w, int32_t h) {
    (void)x;
    struct Output* out = data;
    out->width = w;
    out->height = h;
}
static void xdg_done(void* data, struct zxdg_output_v1* x) { (void)data, (void)x; }
static void xdg_name(void* data, struct zxdg_output_v1* x, const char* name) {
    (void)x;
    struct Output* out = data;
    snprintf(out->name, sizeof out->name, "%s", name);
}
static void xdg_description(void* data, struct zxdg_output_v1* x, const char* d) { (void)data, (void)x, (void)d; }
static const struct zxdg_output_v1_listener xdg_output_listener = {xdg_position, xdg_size, xdg_done, xdg_name,
                                                                   xdg_description};

static void registry_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                            uint32_t version) {
    struct State* s = data;
    if (strcmp(interface, wl_shm_interface.name) == 0) {
        s->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !s->seat) {
        s->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    } else if (strcmp(interface, wl_output_interface.name) == 0 && s->output_count < kMaxOutputs) {
        struct Output* out = &s->outputs[s->output_count++];
        memset(out, 0, sizeof *out);
        out->scale = 1;
        out->output = wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2);
        wl_output_add_listener(out->output, &output_listener, out);
    } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        s->xdg_output_manager =
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, version < 2 ? version : 2);
    } else if (strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        s->screencopy = wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1);
    } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        s->pointer_manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3) {
        s->fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3);
    }
}
static void registry_remove(void* data, struct wl_registry* r, uint32_t name) { (void)data, (void)r, (void)name; }
static const struct wl_registry_listener registry_listener = {registry_global, registry_remove};

static void connect_and_read_layout(struct State* s) {
    s->display = wl_display_connect(NULL);
    if (!s->display)
        die("cannot connect to the Wayland display (WAYLAND_DISPLAY)");
    s->registry = wl_display_get_registry(s->display);
    wl_registry_add_listener(s->registry, &registry_listener, s);
    wl_display_roundtrip(s->display);
    if (!s->xdg_output_manager)
        die("the compositor offers no xdg-output");
    for (int i = 0; i < s->output_count; ++i) {
        struct Output* out = &s->outputs[i];
        out->xdg_output = zxdg_output_manager_v1_get_xdg_output(s->xdg_output_manager, out->output);
        zxdg_output_v1_add_listener(out->xdg_output, &xdg_output_listener, out);
    }
    wl_display_roundtrip(s->display);
    if (s->output_count == 0)
        die("the compositor has no output");
}

// The bounding box of the logical layout.
static void layout_box(const struct State* s, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    *x0 = *y0 = INT32_MAX;
    *x1 = *y1 = INT32_MIN;
    for (int i = 0; i < s->output_count; ++i) {
        const struct Output* o = &s->outputs[i];
        if (o->x < *x0)
            *x0 = o->x;
        if (o->y < *y0)
            *y0 = o->y;
        if (o->x + o->width > *x1)
            *x1 = o->x + o->width;
        if (o->y + o->height > *y1)
            *y1 = o->y + o->height;
    }
}

// ---- pointer ----

static uint32_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void sleep_ms(int ms) {
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

struct Pointer {
    struct State* s;
    struct zwlr_virtual_pointer_v1* pointer;
    int32_t x0, y0;
    uint32_t extent_w, extent_h;
};

static void pointer_move(struct Pointer* p, int x, int y) {
    if (!p->pointer) {
        // KWin's fake input moves in the compositor's logical coordinates.
        org_kde_kwin_fake_input_pointer_motion_absolute(p->s->fake_input, wl_fixed_from_int(x), wl_fixed_from_int(y));
        wl_display_flush(p->s->display);
        return;
    }
    zwlr_virtual_pointer_v1_motion_absolute(p->pointer, now_ms(), (uint32_t)(x - p->x0), (uint32_t)(y - p->y0),
                                            p->extent_w, p->extent_h);
    zwlr_virtual_pointer_v1_frame(p->pointer);
    wl_display_flush(p->s->display);
}

static void pointer_button(struct Pointer* p, bool pressed) {
    if (!p->pointer) {
        org_kde_kwin_fake_input_button(p->s->fake_input, BTN_LEFT,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        wl_display_flush(p->s->display);
        return;
    }
    zwlr_virtual_pointer_v1_button(p->pointer, now_ms(), BTN_LEFT,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(p->pointer);
    wl_display_flush(p->s->display);
}

static struct Pointer make_pointer(struct State* s) {
    if (!s->pointer_manager && s->fake_input) {
        // KWin (started with KWIN_WAYLAND_NO_PERMISSION_CHECKS) takes the events of any client.
        org_kde_kwin_fake_input_authenticate(s->fake_input, "wl-test-tool", "test input");
        wl_display_roundtrip(s->display);
        struct Pointer p = {s, NULL, 0, 0, 0, 0};
        return p;
    }
    if (!s->pointer_manager)
        die("the compositor offers no wlr virtual pointer");
    struct Pointer p = {s, zwlr_virtual_pointer_manager_v1_create_virtual_pointer(s->pointer_manager, s->seat), 0, 0, 0,
                        0};
    int32_t x1, y1;
    layout_box(s, &p.x0, &p.y0, &x1, &y1);
    p.extent_w = (uint32_t)(x1 - p.x0);
    p.extent_h = (uint32_t)(y1 - p.y0);
    wl_display_roundtrip(s->display);
    // The compositor drops events that reach a virtual device right after its creation.
    sleep_ms(200);
    return p;
}

static void finish_pointer(struct Pointer* p) {
    wl_display_roundtrip(p->s->display);
    sleep_ms(100);  // the focused client reads the last events before the device goes away
    if (p->pointer)
        zwlr_virtual_pointer_v1_destroy(p->pointer);
    wl_display_roundtrip(p->s->display);
}

static int run_drag(struct State* s, int x1, int y1, int x2, int y2) {
    struct Pointer p = make_pointer(s);
    pointer_move(&p, x1, y1);
    sleep_ms(30);
    pointer_button(&p, true);
    sleep_ms(30);
    enum { kSteps = 8 };
    for (int i = 1; i <= kSteps; ++i) {
        pointer_move(&p, x1 + (x2 - x1) * i / kSteps, y1 + (y2 - y1) * i / kSteps);
        sleep_ms(15);
    }
    pointer_button(&p, false);
    finish_pointer(&p);
    return 0;
}

static int run_click(struct State* s, int x, int y) {
    struct Pointer p = make_pointer(s);
    pointer_move(&p, x, y);
    sleep_ms(30);
    pointer_button(&p, true);
    sleep_ms(30);
    pointer_button(&p, false);
    finish_pointer(&p);
    return 0;
}

// ---- capture ----

// The frame listeners get only their output; the shm global comes from here.
static struct State* g_state;

static void frame_buffer(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t width,
                         uint32_t height, uint32_t stride) {
    struct Output* out = data;
    out->format = format;
    out->buffer_width = width;
    out->buffer_height = height;
    out->stride = stride;
    out->size = (size_t)stride * height;
    int fd = memfd_create("wl-test-tool", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)out->size) != 0)
        die("cannot create the shared memory for a frame");
    out->pixels = mmap(NULL, out->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (out->pixels == MAP_FAILED)
        die("cannot map the shared memory for a frame");
    struct wl_shm_pool* pool = wl_shm_create_pool(g_state->shm, fd, (int32_t)out->size);
    out->buffer = wl_shm_pool_create_buffer(pool, 0, (int32_t)width, (int32_t)height, (int32_t)stride, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    zwlr_screencopy_frame_v1_copy(frame, out->buffer);
}
static void frame_flags(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t flags) {
    (void)frame;
    ((struct Output*)data)->y_invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
static void frame_ready(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t a, uint32_t b, uint32_t c) {
    (void)a, (void)b, (void)c;
    ((struct Output*)data)->done = true;
    zwlr_screencopy_frame_v1_destroy(frame);
}
static void frame_failed(void* data, struct zwlr_screencopy_frame_v1* frame) {
    struct Output* out = data;
    out->done = out->failed = true;
    zwlr_screencopy_frame_v1_destroy(frame);
}
static const struct zwlr_screencopy_frame_v1_listener frame_listener = {frame_buffer, frame_flags, frame_ready,
                                                                        frame_failed};

// The pixel at (x, y) of an output's frame as 0xRRGGBB.
static uint32_t frame_pixel(const struct Output* o, uint32_t x, uint32_t y) {
    if (o->y_invert)
        y = o->buffer_height - 1 - y;
    const uint32_t v = *(const uint32_t*)((const uint8_t*)o->pixels + (size_t)y * o->stride + x * 4);
    switch (o->format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
        return v & 0xffffff;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        return (v & 0xff) << 16 | (v & 0xff00) | (v >> 16 & 0xff);
    default:
        die("the compositor offered a pixel format this tool does not read");
    }
    return 0;
}

static int run_capture(struct State* s, const char* path) {
    if (!s->screencopy || !s->shm)
        die("the compositor offers no wlr screencopy or no wl_shm");
    g_state = s;
    for (int i = 0; i < s->output_count; ++i) {
        struct zwlr_screencopy_frame_v1* frame =
            zwlr_screencopy_manager_v1_capture_output(s->screencopy, 0, s->outputs[i].output);
        zwlr_screencopy_frame_v1_add_listener(frame, &frame_listener, &s->outputs[i]);
    }
    for (;;) {
        bool all = true;
        for (int i = 0; i < s->output_count; ++i)
            all = all && s->outputs[i].done;
        if (all)
            break;
        if (wl_display_dispatch(s->display) < 0)
            die("the compositor closed the connection during the capture");
    }
    double scale = 1;
    for (int i = 0; i < s->output_count; ++i) {
        const struct Output* o = &s->outputs[i];
        if (o->failed)
            die("the compositor could not copy an output");
        if (o->width > 0 && (double)o->buffer_width / o->width > scale)
            scale = (double)o->buffer_width / o->width;
    }
    int32_t x0, y0, x1, y1;
    layout_box(s, &x0, &y0, &x1, &y1);
    const uint32_t width = (uint32_t)((x1 - x0) * scale + 0.5), height = (uint32_t)((y1 - y0) * scale + 0.5);
    uint8_t* rgb = calloc((size_t)width * height, 3);
    if (!rgb)
        die("out of memory");
    for (int i = 0; i < s->output_count; ++i) {
        const struct Output* o = &s->outputs[i];
        const uint32_t left = (uint32_t)((o->x - x0) * scale + 0.5), top = (uint32_t)((o->y - y0) * scale + 0.5);
        const uint32_t w = (uint32_t)(o->width * scale + 0.5), h = (uint32_t)(o->height * scale + 0.5);
        for (uint32_t y = 0; y < h && top + y < height; ++y) {
            const uint32_t sy = (uint32_t)((uint64_t)y * o->buffer_height / h);
            uint8_t* line = rgb + ((size_t)(top + y) * width + left) * 3;
            for (uint32_t x = 0; x < w && left + x < width; ++x) {
                const uint32_t p = frame_pixel(o, (uint32_t)((uint64_t)x * o->buffer_width / w), sy);
                line[x * 3] = (uint8_t)(p >> 16);
                line[x * 3 + 1] = (uint8_t)(p >> 8);
                line[x * 3 + 2] = (uint8_t)p;
            }
        }
    }
    FILE* file = fopen(path, "wb");
    if (!file) {
        perror(path);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        die("cannot write the PNG file");
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, rgb + (size_t)y * width * 3);
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    free(rgb);
    return fclose(file) == 0 ? 0 : 1;
}

static int run_outputs(struct State* s) {
    for (int i = 0; i < s->output_count; ++i) {
        const struct Output* o = &s->outputs[i];
        printf("%s %d,%d %dx%d %d\n", o->name, o->x, o->y, o->width, o->height, o->scale);
    }
    return 0;
}

static void usage(void) { die("usage: wl-test-tool drag X1 Y1 X2 Y2 | click X Y | outputs | capture FILE.png"); }

int main(int argc, char** argv) {
    struct State state = {0};
    const char* self = strrchr(argv[0], '/') ? strrchr(argv[0], '/') + 1 : argv[0];
    if (strcmp(self, "grim") == 0) {
        // "grim [--] FILE": anything else (a region, a format) is a request this stand-in does not serve.
        int i = 1;
        if (i < argc && strcmp(argv[i], "--") == 0)
            ++i;
        if (argc - i != 1 || argv[i][0] == '-')
            die("as grim this tool only takes \"[--] FILE\"");
        // Tests make the portal's screenshot fail (Response 2) by creating this file.
        if (access("/tmp/folvane-grim-fails", F_OK) == 0)
            die("refusing: /tmp/folvane-grim-fails exists");
        connect_and_read_layout(&state);
        return run_capture(&state, argv[i]);
    }
    if (argc < 2)
        usage();
    const char* command = argv[1];
    if (strcmp(command, "drag") == 0 && argc == 6) {
        connect_and_read_layout(&state);
        return run_drag(&state, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    }
    if (strcmp(command, "click") == 0 && argc == 4) {
        connect_and_read_layout(&state);
        return run_click(&state, atoi(argv[2]), atoi(argv[3]));
    }
    if (strcmp(command, "outputs") == 0 && argc == 2) {
        connect_and_read_layout(&state);
        return run_outputs(&state);
    }
    if (strcmp(command, "capture") == 0 && argc == 3) {
        connect_and_read_layout(&state);
        return run_capture(&state, argv[2]);
    }
    usage();
    return 2;
}

/* orvantix-test-pointer: moves, clicks and drags the pointer of a wlroots
 * compositor (sway) through the virtual pointer protocol, for tests on a
 * headless session that has no input device of its own.
 *
 *     orvantix-test-pointer WIDTHxHEIGHT move X Y
 *     orvantix-test-pointer WIDTHxHEIGHT click X Y [left|right]
 *     orvantix-test-pointer WIDTHxHEIGHT drag X1 Y1 X2 Y2
 *     orvantix-test-pointer WIDTHxHEIGHT press|release X Y   (the left button)
 *
 *     orvantix-test-pointer WIDTHxHEIGHT serve     (commands on standard input)
 *
 * WIDTHxHEIGHT is the extent of the whole output layout; the positions are
 * layout coordinates within it. A drag presses the left button at the first
 * point, moves to the second in steps and releases it there. Exits 0 once
 * the compositor has taken every event. */
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static struct wl_display* display;
static struct zwlr_virtual_pointer_v1* pointer;
static uint32_t extent_x, extent_y;

static uint32_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

/* Sends what is queued and waits until the compositor has handled it. */
static int sync_events(void)
{
    return wl_display_roundtrip(display) >= 0;
}

static int move_to(long x, long y)
{
    if (x < 0 || y < 0 || x > (long)extent_x || y > (long)extent_y) {
        fprintf(stderr, "orvantix-test-pointer: %ld,%ld lies outside %ux%u\n", x, y, extent_x, extent_y);
        return 0;
    }
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)x, (uint32_t)y, extent_x, extent_y);
    zwlr_virtual_pointer_v1_frame(pointer);
    return sync_events();
}

static int button(uint32_t code, enum wl_pointer_button_state state)
{
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), code, state);
    zwlr_virtual_pointer_v1_frame(pointer);
    return sync_events();
}

static int usage(void)
{
    fputs("usage: orvantix-test-pointer WIDTHxHEIGHT serve\n"
          "       orvantix-test-pointer WIDTHxHEIGHT move X Y\n"
          "       orvantix-test-pointer WIDTHxHEIGHT click X Y [left|right]\n"
          "       orvantix-test-pointer WIDTHxHEIGHT drag X1 Y1 X2 Y2\n",
          stderr);
    return 2;
}

static int number(const char* text, long* value)
{
    char* end = NULL;
    *value = strtol(text, &end, 10);
    return end != text && *end == '\0';
}

/* Runs one command given as words; -1 for a malformed one. */
static int run(int count, char** words)
{
    if (count < 1)
        return -1;
    const char* command = words[0];
    long v[4] = {0, 0, 0, 0};
    int numbers = count - 1;
    if (numbers > 4)
        return -1;
    for (int i = 0; i < numbers; ++i) {
        if (!number(words[1 + i], &v[i]) && !(strcmp(command, "click") == 0 && i == 2))
            return -1;
    }
    if (strcmp(command, "move") == 0 && numbers == 2)
        return move_to(v[0], v[1]);
    if (strcmp(command, "click") == 0 && (numbers == 2 || numbers == 3)) {
        uint32_t code = BTN_LEFT;
        if (numbers == 3 && strcmp(words[3], "right") == 0)
            code = BTN_RIGHT;
        else if (numbers == 3 && strcmp(words[3], "left") != 0)
            return -1;
        return move_to(v[0], v[1]) && button(code, WL_POINTER_BUTTON_STATE_PRESSED)
            && button(code, WL_POINTER_BUTTON_STATE_RELEASED);
    }
    if ((strcmp(command, "press") == 0 || strcmp(command, "release") == 0) && numbers == 2)
        return move_to(v[0], v[1])
            && button(BTN_LEFT, command[0] == 'p' ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    if (strcmp(command, "drag") == 0 && numbers == 4) {
        enum { steps = 12 };
        int ok = move_to(v[0], v[1]) && button(BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
        for (int i = 1; ok && i <= steps; ++i)
            ok = move_to(v[0] + (v[2] - v[0]) * i / steps, v[1] + (v[3] - v[1]) * i / steps);
        return ok && button(BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    }
    return -1;
}

int main(int argc, char** argv)
{
    if (argc < 3 || sscanf(argv[1], "%ux%u", &extent_x, &extent_y) != 2 || !extent_x || !extent_y)
        return usage();
    const int serve = argc == 3 && strcmp(argv[2], "serve") == 0;

    display = wl_display_connect(NULL);
    if (!display) {
        fputs("orvantix-test-pointer: cannot connect to the Wayland display\n", stderr);
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fputs("orvantix-test-pointer: the compositor offers no virtual pointer\n", stderr);
        return 1;
    }
    /* The seat has a pointer only while a pointer device exists, and a client
     * binds its wl_pointer only once the seat has one: events sent at once by
     * a pointer that has just appeared reach no client. */
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    sync_events();

    int status = 0;
    if (serve) {
        /* One command a line on standard input, answered "ok" or "error"
         * once the compositor has taken its events; the pointer stays for
         * the life of the process. */
        puts("ready");
        fflush(stdout);
        char line[256];
        while (fgets(line, sizeof line, stdin)) {
            char* words[8];
            int count = 0;
            for (char* word = strtok(line, " \t\r\n"); word && count < 8; word = strtok(NULL, " \t\r\n"))
                words[count++] = word;
            if (count == 0)
                continue;
            puts(run(count, words) == 1 ? "ok" : "error");
            fflush(stdout);
        }
    } else {
        const int result = run(argc - 2, argv + 2);
        if (result < 0)
            return usage();
        status = result ? 0 : 1;
    }

    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    sync_events();
    wl_display_disconnect(display);
    return status;
}

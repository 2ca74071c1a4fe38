/* row_watch: plays a module and prints each row as it becomes audible, with a bar per channel.
 *
 *   row_watch [MODULE | -] [SECONDS]    (a .pxm, or an XM on Linux; - or nothing: the embedded
 *                                       song; 10 seconds)
 *
 * The events come from the library's queue; this program takes them at its own pace. */
#define _POSIX_C_SOURCE 200809L
#include <glimmerfen.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int failed(const char* what, gf_status status) {
    fprintf(stderr, "row_watch: %s: %s: %s\n", what, gf_status_name(status), gf_last_message());
    return 1;
}

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A bar of up to 8 cells for a level of 0..32767. */
static void print_bar(unsigned level) {
    char cells[9];
    int n = (int)(level * 8u / 32768u);
    for (int i = 0; i < 8; ++i) cells[i] = i < n ? '#' : '.';
    cells[8] = '\0';
    printf(" %s", cells);
}

int main(int argc, char** argv) {
    double seconds = argc > 2 ? atof(argv[2]) : 10.0;
    if (seconds <= 0.0 || seconds > 86400.0) {
        fprintf(stderr, "usage: row_watch [MODULE | -] [SECONDS]\n");
        return 2;
    }
    gf_player* player = NULL;
    gf_status status = gf_create(&player);
    if (status != GF_OK) return failed("create", status);
    if (argc > 1 && strcmp(argv[1], "-") != 0 && (status = gf_load_file(player, argv[1])) != GF_OK) {
        gf_destroy(player);
        return failed("load", status);
    }
    int channels = 0;
    gf_channel_count(player, &channels);
    if ((status = gf_start(player)) != GF_OK) {
        gf_destroy(player);
        return failed("start", status);
    }
    /* The library never prints: telling the user that nothing will be heard is the host's call. */
    int audible = 1;
    const char* why = "";
    if (gf_output_status(player, &audible, &why) == GF_OK && !audible)
        fprintf(stderr, "row_watch: no sound device (%s); the rows go by in silence\n", why);
    const double end = now_seconds() + seconds;
    while (now_seconds() < end) {
        gf_event event;
        while (gf_poll_event(player, &event) == GF_OK && event.type != GF_EVENT_NONE) {
            if (event.type == GF_EVENT_PASS_ENDED) {
                printf("-- pass ended at %d ms\n", (int)event.ms);
                continue;
            }
            if (event.type != GF_EVENT_ROW) continue;
            uint16_t levels[GF_MAX_CHANNELS];
            gf_get_levels(player, levels, channels);
            /* The frame is where the row sounds in the song: a video frame at 60 per second
             * shows it from frame * 60 / GF_SAMPLE_RATE on. */
            printf("%7d ms  frame %9llu  order %3d pattern %3d row %3d |", (int)event.ms,
                   (unsigned long long)event.frame, event.order, event.pattern, event.row);
            for (int c = 0; c < channels; ++c) print_bar(levels[c]);
            printf("\n");
            fflush(stdout);
        }
        const struct timespec pause = {0, 5000000};
        nanosleep(&pause, NULL);
    }
    gf_stop(player);
    gf_destroy(player);
    return 0;
}

/* A host built against the installed library only: renders a second of the embedded song, takes
 * its events, and is refused a second player and a broken module; then plays live, asks whether
 * it is heard, pauses (the position holds) and resumes (it goes on from there). Exit status 0
 * when all holds. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L
#endif

#include <glimmerfen.h>

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#define CHECK(cond)                                                             \
    do {                                                                        \
        if (!(cond)) {                                                          \
            fprintf(stderr, "host: failed: %s (%s)\n", #cond, gf_last_message()); \
            return 1;                                                           \
        }                                                                       \
    } while (0)

static int16_t samples[GF_SAMPLE_RATE * 2];

static int64_t now_ms(void) {
#ifdef _WIN32
    return (int64_t)GetTickCount64();
#else
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
#endif
}

/* Paces the polling loops; never what a check goes by. */
static void pause_a_moment(void) {
#ifdef _WIN32
    Sleep(1);
#else
    const struct timespec t = {0, 1000000};
    nanosleep(&t, NULL);
#endif
}

static uint64_t frame_now(gf_player* player) {
    gf_position position;
    if (gf_get_position(player, &position) != GF_OK) return 0;
    return position.frame;
}

/* Live playback on whatever device there is (the silent stand-in in the tests). */
static int play_pause_resume(gf_player* player) {
    const int64_t deadline = now_ms() + 30000;
    int audible = -1;
    const char* reason = NULL;
    CHECK(gf_output_status(player, &audible, &reason) == GF_ERR_STATE);
    CHECK(gf_start(player) == GF_OK);
    CHECK(gf_output_status(player, &audible, &reason) == GF_OK);
    CHECK(audible == 0 || audible == 1);
    CHECK(reason != NULL && (audible ? strlen(reason) == 0 : strlen(reason) > 0));
    printf("host: %s%s%s\n", audible ? "heard" : "silent (", audible ? "" : reason, audible ? "" : ")");

    while (frame_now(player) < GF_SAMPLE_RATE / 2) {
        CHECK(now_ms() < deadline);
        pause_a_moment();
    }
    CHECK(gf_pause(player) == GF_OK);
    /* Paused, the position stops once the device has played out what it held: two readings
     * 250 ms apart agree (playing, it may stand between the device's steps, 100 ms under
     * Wine), and it stays there for 300 ms. */
    uint64_t held = frame_now(player);
    for (;;) {
        const int64_t from = now_ms();
        while (now_ms() - from < 250) {
            CHECK(now_ms() < deadline);
            pause_a_moment();
        }
        const uint64_t next = frame_now(player);
        CHECK(next >= held);
        if (next == held) break;
        held = next;
    }
    const int64_t heldSince = now_ms();
    while (now_ms() - heldSince < 300) {
        CHECK(frame_now(player) == held);
        pause_a_moment();
    }
    gf_position position;
    CHECK(gf_get_position(player, &position) == GF_OK && position.playing == 1);

    /* Resumed, it goes on from where it held, not from where the clock got to in the 550 ms
     * or more since the pause (a device may move in steps of 100 ms). */
    const int64_t resumedAt = now_ms();
    CHECK(gf_resume(player) == GF_OK);
    uint64_t moved = held;
    while ((moved = frame_now(player)) == held) {
        CHECK(now_ms() < deadline);
        pause_a_moment();
    }
    const int64_t since = now_ms() - resumedAt;
    CHECK(moved > held);
    CHECK(moved - held <= (uint64_t)(since + 200) * GF_SAMPLE_RATE / 1000);
    CHECK(gf_stop(player) == GF_OK);
    printf("host: held at frame %llu for 300 ms, went on to %llu %lld ms after the resume\n",
           (unsigned long long)held, (unsigned long long)moved, (long long)since);
    return 0;
}

int main(void) {
    gf_player* player = NULL;
    CHECK(gf_create(&player) == GF_OK);
    gf_player* second = NULL;
    CHECK(gf_create(&second) == GF_ERR_BUSY && second == NULL);
    const unsigned char broken[16] = {0};
    CHECK(gf_load_memory(player, broken, sizeof broken) == GF_ERR_MODULE);
    CHECK(strlen(gf_last_message()) > 0);
#ifdef GF_HOST_EMBEDDED_SONG_ONLY
    /* A library whose engine was built for its embedded song's features plays no other module. */
    CHECK(strstr(gf_last_message(), "plays its embedded song alone") != NULL);
#endif
    CHECK(gf_render(player, samples, GF_SAMPLE_RATE, GF_FORMAT_S16) == GF_OK);
    int rows = 0;
    gf_event event;
    while (gf_poll_event(player, &event) == GF_OK && event.type != GF_EVENT_NONE) rows += event.type == GF_EVENT_ROW;
    CHECK(rows > 0);
    int sounding = 0;
    for (size_t i = 0; i < sizeof samples / sizeof samples[0]; ++i) sounding |= samples[i] != 0;
    CHECK(sounding);
    if (play_pause_resume(player) != 0) return 1;
    CHECK(gf_destroy(player) == GF_OK);
    printf("host: %d rows in the first second\n", rows);
    return 0;
}

/* A host built against the installed library only: renders a second of the embedded song, takes
 * its events, and is refused a second player and a broken module. Exit status 0 when all holds. */
#include <glimmerfen.h>

#include <stdio.h>
#include <string.h>

#define CHECK(cond)                                                             \
    do {                                                                        \
        if (!(cond)) {                                                          \
            fprintf(stderr, "host: failed: %s (%s)\n", #cond, gf_last_message()); \
            return 1;                                                           \
        }                                                                       \
    } while (0)

static int16_t samples[GF_SAMPLE_RATE * 2];

int main(void) {
    gf_player* player = NULL;
    CHECK(gf_create(&player) == GF_OK);
    gf_player* second = NULL;
    CHECK(gf_create(&second) == GF_ERR_BUSY && second == NULL);
    const unsigned char broken[16] = {0};
    CHECK(gf_load_memory(player, broken, sizeof broken) == GF_ERR_MODULE);
    CHECK(strlen(gf_last_message()) > 0);
    CHECK(gf_render(player, samples, GF_SAMPLE_RATE, GF_FORMAT_S16) == GF_OK);
    int rows = 0;
    gf_event event;
    while (gf_poll_event(player, &event) == GF_OK && event.type != GF_EVENT_NONE) rows += event.type == GF_EVENT_ROW;
    CHECK(rows > 0);
    int sounding = 0;
    for (size_t i = 0; i < sizeof samples / sizeof samples[0]; ++i) sounding |= samples[i] != 0;
    CHECK(sounding);
    CHECK(gf_destroy(player) == GF_OK);
    printf("host: %d rows in the first second\n", rows);
    return 0;
}

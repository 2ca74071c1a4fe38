/* glimmerfen: plays a packed tracker module, tells the host where the music is, seeks, and
 * renders offline for video capture.
 *
 * One player per process (the engine keeps its state in globals). The thread that creates the
 * player owns it: every call that changes it (load, start, stop, pause, seek, render, mute,
 * destroy) must come from that thread, or it fails with GF_ERR_WRONG_THREAD. The position,
 * level and event calls may come from any thread; events have one reader at a time.
 *
 * Every call returns a status. On failure gf_last_message() says what went wrong, for the
 * thread that made the call. Nothing here prints, exits or aborts: when no sound device can be
 * had, playback goes on silently and gf_output_status says so, and why.
 *
 * Output is 44100 Hz stereo, interleaved, left first. */
#ifndef GLIMMERFEN_H
#define GLIMMERFEN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || !defined(__GNUC__)
#define GF_API
#else
#define GF_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define GF_SAMPLE_RATE 44100
#define GF_MAX_CHANNELS 32

typedef enum gf_status {
    GF_OK = 0,
    GF_ERR_ARGUMENT = 1,     /* a null pointer or a value out of range */
    GF_ERR_MODULE = 2,       /* the module is refused: broken, or not a packed module */
    GF_ERR_FILE = 3,         /* the file cannot be read */
    GF_ERR_MEMORY = 4,       /* out of memory */
    GF_ERR_BUSY = 5,         /* a player exists already, or a second event reader */
    GF_ERR_WRONG_THREAD = 6, /* a call that only the owner thread may make */
    GF_ERR_STATE = 7,        /* not now: e.g. offline render while playing live */
    GF_ERR_INTERNAL = 8      /* an unexpected failure inside the library */
} gf_status;

/* A fixed name for a status ("GF_ERR_MODULE" ...); "unknown status" for other numbers. Never
 * null. */
GF_API const char* gf_status_name(int status);
/* What the last failed call of this thread said (what and where); "" when none failed. Valid
 * until this thread's next call. */
GF_API const char* gf_last_message(void);

typedef struct gf_player gf_player;

/* Creates the one player of the process, with the embedded song loaded. GF_ERR_BUSY while
 * another player exists. */
GF_API gf_status gf_create(gf_player** out);
/* Stops playback and releases everything. Owner thread. */
GF_API gf_status gf_destroy(gf_player* player);

/* Loading replaces the song (playback stops first) and puts the player at the song's start.
 * The whole module is checked before it is used. The bytes are copied. An XM module is packed in
 * memory first, as `pxm play` packs it (A-law samples); the Windows build takes packed modules
 * only (GF_ERR_MODULE for an XM). */
GF_API gf_status gf_load_memory(gf_player* player, const void* data, size_t size);
GF_API gf_status gf_load_file(gf_player* player, const char* path);
GF_API gf_status gf_load_embedded(gf_player* player);

/* Live playback through the sound device, from the current position (the song's start after a
 * load or a stop, or where gf_seek_* put it). The first start opens the device; with none to be
 * had it still succeeds and plays silently at the clock's pace (gf_output_status tells). Paused,
 * the position holds once the device has played out what it held; resumed, the music goes on
 * from there, nothing lost or played twice. */
GF_API gf_status gf_start(gf_player* player);
GF_API gf_status gf_stop(gf_player* player);
GF_API gf_status gf_pause(gf_player* player);
GF_API gf_status gf_resume(gf_player* player);
/* Whether live playback is heard. *audible: 1 when a sound device plays the music, 0 when none
 * could be had and it plays silently (position, events and pause go on as usual). *reason, when
 * reason is not null: why it is silent, in one line; "" when audible. The text stays valid until
 * this thread's next call. GF_ERR_STATE before the first gf_start (no device is open yet). Owner
 * thread. */
GF_API gf_status gf_output_status(gf_player* player, int* audible, const char** reason);

/* The song's starting global volume, 0..255 (92 by default, as the program plays). Takes
 * effect at the next start, seek or offline render from the start. */
GF_API gf_status gf_set_master_volume(gf_player* player, int volume);
/* Nonzero (the default): the song plays on past its end from its restart position. Zero: one
 * pass, then silence (a GF_EVENT_PASS_ENDED tells when). */
GF_API gf_status gf_set_looping(gf_player* player, int looping);

typedef struct gf_position {
    int order;      /* order position, 0..255 */
    int pattern;    /* the pattern at that order position */
    int row;        /* 0..255 */
    int tick;       /* tick within the row */
    int32_t ms;     /* the song's elapsed milliseconds */
    uint64_t frame; /* frames of the song played since its start */
    int playing;    /* 1 while live playback runs (also while paused) */
} gf_position;

/* Where the audible music stands: live, the chunk being heard (within one chunk, 20 ms);
 * otherwise where the next gf_render or gf_start begins. Any thread. */
GF_API gf_status gf_get_position(gf_player* player, gf_position* out);

typedef enum gf_event_type {
    GF_EVENT_NONE = 0,
    GF_EVENT_ROW = 1,       /* a row began */
    GF_EVENT_ORDER = 2,     /* an order position began (comes before its first row's event) */
    GF_EVENT_PASS_ENDED = 3 /* the song went back to an order it had played: one pass is over */
} gf_event_type;

typedef struct gf_event {
    gf_event_type type;
    int order;
    int pattern;
    int row;
    int32_t ms;     /* the song's elapsed milliseconds at the event */
    uint64_t frame; /* the song frame at which it sounds */
} gf_event;

/* The next event that has become audible (live: heard; offline: rendered), or type
 * GF_EVENT_NONE when there is none yet. Events are queued by the renderer and wait for the
 * host, which drains them from its own thread at its own pace; when the queue is full new
 * ones are dropped and counted. A seek or a load drops the events not yet taken. One reader
 * at a time (else GF_ERR_BUSY). */
GF_API gf_status gf_poll_event(gf_player* player, gf_event* out);
/* Events dropped because the queue was full, since the player was created. Any thread. */
GF_API gf_status gf_events_dropped(gf_player* player, uint64_t* out);

/* Seeks to the first tick of a row, or to the tick sounding at a time: the state the song has
 * there when played from its start (the song is run from its start up to that point, without
 * output). Live playback goes on from there; otherwise the next gf_render begins there.
 * GF_ERR_ARGUMENT when the song never gets there in one pass. */
GF_API gf_status gf_seek_row(gf_player* player, int order, int row);
GF_API gf_status gf_seek_ms(gf_player* player, int32_t ms);

/* Per-channel level of what is audible, 0..32767 on the scale of 16-bit samples (the channel's
 * voices' gain times the peak of the stretch of sample they play in the tick). Fills
 * `count` entries (at most GF_MAX_CHANNELS); channels the song lacks read 0. Any thread. */
GF_API gf_status gf_get_levels(gf_player* player, uint16_t* levels, int count);
/* Number of channels of the loaded song. Any thread. */
GF_API gf_status gf_channel_count(gf_player* player, int* out);
/* Silences a channel (nonzero) or lets it sound again, from the next tick. */
GF_API gf_status gf_set_mute(gf_player* player, int channel, int muted);

typedef enum gf_format { GF_FORMAT_S16 = 0, GF_FORMAT_F32 = 1 } gf_format;

/* Offline render, without a device: the next `frames` stereo frames of the song into `out`
 * (2 x frames samples of `format`, a gf_format), the same samples as the live ring and `pxm render` hold; F32 is each
 * 16-bit sample divided by 32768. Continues where the previous render ended; a load, a seek or
 * gf_render_restart sets where it begins. Not while live playback runs (GF_ERR_STATE). */
GF_API gf_status gf_render(gf_player* player, void* out, size_t frames, int format);
/* The next gf_render begins at the song's start. */
GF_API gf_status gf_render_restart(gf_player* player);

#ifdef __cplusplus
}
#endif

#endif

/*
 * A complete legacy sound trigger device module that "recognises" on a timer: each recognition
 * ends with a recognition event a while after its start. The first byte of a model's data, the
 * one byte of it the module reads, is that delay in tens of milliseconds (no data: 100 ms). A
 * key-phrase event names the first phrase the recognition listens for, at level 100; an event's
 * data is the delay byte.
 *
 * What it shows, besides the tables to fill:
 * - the records passed in are lent for the call: the module copies what it needs and keeps no
 *   pointer into them;
 * - callbacks come from one worker thread of the device, never while the device lock is held,
 *   so a callback may call the device again;
 * - unload_sound_model, stop_recognition and close do not return while a callback of theirs is
 *   being delivered, so none comes after they return; called from inside the callback, they do
 *   not wait for it (it would wait for itself);
 * - close joins the worker, so the module leaves no thread behind.
 *
 * Built against the installed platform headers alone (earshot::platform); it links nothing of
 * earshot's.
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime, pthread_condattr_setclock */

#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>

#include <errno.h>
#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_MODELS 4
#define DEFAULT_DELAY_MS 100
#define DELAY_UNIT_MS 10
#define FULL_CONFIDENCE 100
#define NS_PER_MS 1000000LL
#define NS_PER_S 1000000000LL

struct model {
    bool used;
    sound_model_handle_t handle;
    bool is_phrase;
    uint8_t delay_byte;
    uint32_t delay_ms;
    uint32_t num_phrases; /* copied from the load's key-phrase record */
    uint32_t phrase_ids[SOUND_TRIGGER_MAX_PHRASES];
    uint32_t phrase_modes[SOUND_TRIGGER_MAX_PHRASES];
    /* While running: what the start asked for. */
    bool running;
    long long due_ns;
    uint32_t heard_phrase; /* index into phrase_ids */
    recognition_callback_t callback;
    void* cookie;
};

struct device {
    struct sound_trigger_hw_device hw; /* first: the device pointer is this struct's address */
    pthread_mutex_t lock;
    pthread_cond_t wake;      /* the worker: a start, or close */
    pthread_cond_t delivered; /* a callback has returned */
    struct model models[MAX_MODELS];
    sound_model_handle_t next_handle; /* the last one given */
    sound_model_handle_t delivering;  /* whose callback runs now; 0 for none */
    bool closing;
    pthread_t worker;
};

/* The event as delivered: the record, then its data. */
struct phrase_event_block {
    struct sound_trigger_phrase_recognition_event event;
    uint8_t data[1];
};

struct generic_event_block {
    struct sound_trigger_generic_recognition_event event;
    uint8_t data[1];
};

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * NS_PER_S + t.tv_nsec;
}

static struct device* device_of(const struct sound_trigger_hw_device* dev) {
    return (struct device*)dev;
}

/* The loaded model of handle, or NULL. The device lock is held. */
static struct model* find_locked(struct device* d, sound_model_handle_t handle) {
    for (int i = 0; i < MAX_MODELS; ++i) {
        if (d->models[i].used && d->models[i].handle == handle) return &d->models[i];
    }
    return NULL;
}

/* A handle for a new model: never 0, never negative, never one in use. The lock is held. */
static sound_model_handle_t next_handle_locked(struct device* d) {
    do {
        d->next_handle = d->next_handle == INT32_MAX ? 1 : d->next_handle + 1;
    } while (find_locked(d, d->next_handle) != NULL);
    return d->next_handle;
}

/*
 * Waits until no callback of handle is being delivered, unless the caller is the worker, which
 * is then inside that callback. The device lock is held.
 */
static void wait_for_callback_locked(struct device* d, sound_model_handle_t handle) {
    if (pthread_equal(pthread_self(), d->worker)) return;
    while (d->delivering == handle) pthread_cond_wait(&d->delivered, &d->lock);
}

/* Builds the recognition event of m and calls its callback. Called without the lock. */
static void deliver(const struct model* m) {
    if (m->is_phrase) {
        struct phrase_event_block block;
        memset(&block, 0, sizeof block);
        struct sound_trigger_phrase_recognition_event* e = &block.event;
        e->common.status = RECOGNITION_STATUS_SUCCESS;
        e->common.type = SOUND_MODEL_TYPE_KEYPHRASE;
        e->common.model = m->handle;
        e->common.data_offset = offsetof(struct phrase_event_block, data);
        e->common.data_size = sizeof block.data;
        block.data[0] = m->delay_byte;
        e->num_phrases = 1;
        e->phrase_extras[0].id = m->phrase_ids[m->heard_phrase];
        e->phrase_extras[0].recognition_modes = m->phrase_modes[m->heard_phrase];
        e->phrase_extras[0].confidence_level = FULL_CONFIDENCE;
        m->callback(&e->common, m->cookie);
        return;
    }
    struct generic_event_block block;
    memset(&block, 0, sizeof block);
    struct sound_trigger_recognition_event* e = &block.event.common;
    e->status = RECOGNITION_STATUS_SUCCESS;
    e->type = SOUND_MODEL_TYPE_GENERIC;
    e->model = m->handle;
    e->data_offset = offsetof(struct generic_event_block, data);
    e->data_size = sizeof block.data;
    block.data[0] = m->delay_byte;
    m->callback(e, m->cookie);
}

/*
 * Takes the recognition that is due, ending it: a recognition ends with its event. Otherwise
 * sets *next_ns to when the next one is due (0: none runs). The device lock is held.
 */
static bool take_due_locked(struct device* d, struct model* out, long long* next_ns) {
    const long long now = now_ns();
    *next_ns = 0;
    for (int i = 0; i < MAX_MODELS; ++i) {
        struct model* m = &d->models[i];
        if (!m->used || !m->running) continue;
        if (m->due_ns <= now) {
            m->running = false;
            *out = *m;
            return true;
        }
        if (*next_ns == 0 || m->due_ns < *next_ns) *next_ns = m->due_ns;
    }
    return false;
}

static void* worker_main(void* arg) {
    struct device* d = arg;
    pthread_mutex_lock(&d->lock);
    while (!d->closing) {
        struct model due;
        long long next_ns = 0;
        if (!take_due_locked(d, &due, &next_ns)) {
            if (next_ns == 0) {
                pthread_cond_wait(&d->wake, &d->lock);
            } else {
                struct timespec until = {(time_t)(next_ns / NS_PER_S), (long)(next_ns % NS_PER_S)};
                pthread_cond_timedwait(&d->wake, &d->lock, &until);
            }
            continue;
        }
        d->delivering = due.handle;
        pthread_mutex_unlock(&d->lock);
        deliver(&due);
        pthread_mutex_lock(&d->lock);
        d->delivering = 0;
        pthread_cond_broadcast(&d->delivered);
    }
    pthread_mutex_unlock(&d->lock);
    return NULL;
}

static int get_properties(const struct sound_trigger_hw_device* dev,
                          struct sound_trigger_properties* properties) {
    (void)dev;
    if (properties == NULL) return -EINVAL;
    memset(properties, 0, sizeof *properties);
    strncpy(properties->implementor, "earshot examples", sizeof properties->implementor - 1);
    strncpy(properties->description, "recognises on a timer", sizeof properties->description - 1);
    properties->version = 1;
    properties->uuid.timeLow = 0x7173e501;
    properties->uuid.timeMid = 0xe5a4;
    properties->uuid.timeHiAndVersion = 0x4e11;
    properties->max_sound_models = MAX_MODELS;
    properties->max_key_phrases = SOUND_TRIGGER_MAX_PHRASES;
    properties->max_users = SOUND_TRIGGER_MAX_USERS;
    properties->recognition_modes =
        RECOGNITION_MODE_VOICE_TRIGGER | RECOGNITION_MODE_GENERIC_TRIGGER;
    return 0;
}

/* Copies what the module needs of the lent model record into m. False when it is refused. */
static bool copy_model(const struct sound_trigger_sound_model* record, struct model* m) {
    if (record->type == SOUND_MODEL_TYPE_KEYPHRASE) {
        if (record->data_offset < sizeof(struct sound_trigger_phrase_sound_model)) return false;
        const struct sound_trigger_phrase_sound_model* phrases =
            (const struct sound_trigger_phrase_sound_model*)record;
        if (phrases->num_phrases == 0 || phrases->num_phrases > SOUND_TRIGGER_MAX_PHRASES) {
            return false;
        }
        m->is_phrase = true;
        m->num_phrases = phrases->num_phrases;
        for (uint32_t i = 0; i < m->num_phrases; ++i) {
            m->phrase_ids[i] = phrases->phrases[i].id;
            m->phrase_modes[i] = phrases->phrases[i].recognition_mode;
        }
    } else if (record->type == SOUND_MODEL_TYPE_GENERIC) {
        if (record->data_offset < sizeof(struct sound_trigger_sound_model)) return false;
        m->is_phrase = false;
    } else {
        return false;
    }
    /* The data lies data_offset bytes after the start of the record. */
    const uint8_t* data = (const uint8_t*)record + record->data_offset;
    m->delay_byte = record->data_size > 0 ? data[0] : 0;
    m->delay_ms = record->data_size > 0 ? (uint32_t)data[0] * DELAY_UNIT_MS : DEFAULT_DELAY_MS;
    return true;
}

static int load_sound_model(const struct sound_trigger_hw_device* dev,
                            struct sound_trigger_sound_model* sound_model,
                            sound_model_callback_t callback, void* cookie,
                            sound_model_handle_t* handle) {
    (void)callback; /* this device never updates a model, so it sends no model events */
    (void)cookie;
    struct device* d = device_of(dev);
    if (sound_model == NULL || handle == NULL) return -EINVAL;
    struct model loaded;
    memset(&loaded, 0, sizeof loaded);
    if (!copy_model(sound_model, &loaded)) return -EINVAL;

    pthread_mutex_lock(&d->lock);
    struct model* slot = NULL;
    for (int i = 0; i < MAX_MODELS && slot == NULL; ++i) {
        if (!d->models[i].used) slot = &d->models[i];
    }
    if (slot == NULL) {
        pthread_mutex_unlock(&d->lock);
        return -ENOSPC;
    }
    loaded.used = true;
    loaded.handle = next_handle_locked(d);
    *slot = loaded;
    *handle = slot->handle;
    pthread_mutex_unlock(&d->lock);
    return 0;
}

/*
 * Ends the recognition of handle, if one runs, once no callback of it is being delivered; with
 * unload, lets the model go too.
 */
static int end_model(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                     bool unload) {
    struct device* d = device_of(dev);
    pthread_mutex_lock(&d->lock);
    struct model* m = find_locked(d, handle);
    if (m == NULL) {
        pthread_mutex_unlock(&d->lock);
        return -EINVAL;
    }
    m->running = false;
    wait_for_callback_locked(d, handle);
    if (unload) m->used = false;
    pthread_mutex_unlock(&d->lock);
    return 0;
}

static int unload_sound_model(const struct sound_trigger_hw_device* dev,
                              sound_model_handle_t handle) {
    return end_model(dev, handle, true);
}

/*
 * Which of m's phrases the recognition hears: the first one the configuration names, or the
 * model's first phrase when it names none of them (ids the model does not hold are ignored, as
 * the levels they ask for concern no phrase of it). False when the configuration holds more
 * extras, or an extra more levels, than it has room for.
 */
static bool choose_phrase(const struct model* m,
                          const struct sound_trigger_recognition_config* config, uint32_t* index) {
    if (config->num_phrases > SOUND_TRIGGER_MAX_PHRASES) return false;
    for (uint32_t p = 0; p < config->num_phrases; ++p) {
        if (config->phrases[p].num_levels > SOUND_TRIGGER_MAX_USERS) return false;
    }
    *index = 0;
    for (uint32_t p = 0; p < config->num_phrases; ++p) {
        for (uint32_t i = 0; i < m->num_phrases; ++i) {
            if (config->phrases[p].id != m->phrase_ids[i]) continue;
            *index = i;
            return true;
        }
    }
    return true;
}

static int start_recognition(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                             const struct sound_trigger_recognition_config* config,
                             recognition_callback_t callback, void* cookie) {
    struct device* d = device_of(dev);
    if (config == NULL || callback == NULL) return -EINVAL;
    pthread_mutex_lock(&d->lock);
    struct model* m = find_locked(d, handle);
    uint32_t phrase = 0;
    int status = 0;
    if (m == NULL || d->closing) {
        status = -EINVAL;
    } else if (m->running) {
        status = -EBUSY;
    } else if (m->is_phrase && !choose_phrase(m, config, &phrase)) {
        status = -EINVAL;
    } else {
        m->running = true;
        m->heard_phrase = phrase;
        m->callback = callback;
        m->cookie = cookie;
        m->due_ns = now_ns() + (long long)m->delay_ms * NS_PER_MS;
        pthread_cond_signal(&d->wake);
    }
    pthread_mutex_unlock(&d->lock);
    return status;
}

static int stop_recognition(const struct sound_trigger_hw_device* dev,
                            sound_model_handle_t handle) {
    return end_model(dev, handle, false);
}

static int stop_all_recognitions(const struct sound_trigger_hw_device* dev) {
    struct device* d = device_of(dev);
    pthread_mutex_lock(&d->lock);
    for (int i = 0; i < MAX_MODELS; ++i) d->models[i].running = false;
    if (!pthread_equal(pthread_self(), d->worker)) {
        while (d->delivering != 0) pthread_cond_wait(&d->delivered, &d->lock);
    }
    pthread_mutex_unlock(&d->lock);
    return 0;
}

static void destroy(struct device* d) {
    pthread_cond_destroy(&d->delivered);
    pthread_cond_destroy(&d->wake);
    pthread_mutex_destroy(&d->lock);
    free(d);
}

static int close_device(struct hw_device_t* common) {
    struct device* d = (struct device*)common;
    pthread_mutex_lock(&d->lock);
    d->closing = true;
    pthread_cond_signal(&d->wake);
    pthread_mutex_unlock(&d->lock);
    /* The worker ends after the callback it may be delivering: none comes after this. */
    pthread_join(d->worker, NULL);
    destroy(d);
    return 0;
}

/* A condition variable that times out by the monotonic clock, as now_ns counts. */
static int init_wake(pthread_cond_t* wake) {
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0) return -ENOMEM;
    int status = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (status == 0) status = pthread_cond_init(wake, &attributes);
    pthread_condattr_destroy(&attributes);
    return status == 0 ? 0 : -status;
}

static int open_device(const struct hw_module_t* module, const char* id,
                       struct hw_device_t** device) {
    if (module == NULL || id == NULL || device == NULL) return -EINVAL;
    if (strcmp(id, SOUND_TRIGGER_HARDWARE_INTERFACE) != 0) return -EINVAL;
    struct device* d = calloc(1, sizeof *d);
    if (d == NULL) return -ENOMEM;
    pthread_mutex_init(&d->lock, NULL);
    pthread_cond_init(&d->delivered, NULL);
    int status = init_wake(&d->wake);
    if (status != 0) {
        pthread_cond_destroy(&d->delivered);
        pthread_mutex_destroy(&d->lock);
        free(d);
        return status;
    }
    d->hw.common.tag = HARDWARE_DEVICE_TAG;
    d->hw.common.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_1;
    d->hw.common.module = (struct hw_module_t*)module;
    d->hw.common.close = close_device;
    d->hw.get_properties = get_properties;
    d->hw.load_sound_model = load_sound_model;
    d->hw.unload_sound_model = unload_sound_model;
    d->hw.start_recognition = start_recognition;
    d->hw.stop_recognition = stop_recognition;
    d->hw.stop_all_recognitions = stop_all_recognitions;
    status = pthread_create(&d->worker, NULL, worker_main, d);
    if (status != 0) {
        destroy(d);
        return -status;
    }
    *device = &d->hw.common;
    return 0;
}

static struct hw_module_methods_t methods = {open_device};

/* The one symbol the loader looks for ("HMI"); everything else stays inside the module. */
__attribute__((visibility("default"))) struct sound_trigger_module HAL_MODULE_INFO_SYM = {
    .common =
        {
            .tag = HARDWARE_MODULE_TAG,
            .module_api_version = SOUND_TRIGGER_MODULE_API_VERSION_1_0,
            .hal_api_version = HARDWARE_HAL_API_VERSION,
            .id = SOUND_TRIGGER_HARDWARE_MODULE_ID,
            .name = "earshot timer module",
            .author = "earshot examples",
            .methods = &methods,
        },
};

/*
 * A small legacy sound trigger device for the check-module tests. Built as is, it keeps the
 * device contract: a worker thread delivers a model event and then a recognition event 50 ms
 * after each start, stop and unload wait for a callback in progress unless called from it, and
 * close joins the worker. At version 1.2 and later it answers get_model_state through the
 * recognition callback of a model started since its load; at 1.3 it has the threshold factor
 * (kept per model, -10 to 10), extended properties and extended starts. Each FAULT_* definition
 * breaks one rule of the contract, in the one circumstance the check that owns the rule
 * creates.
 */
#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_MODELS 8
#define FIRE_DELAY_NS (50 * 1000000LL)
#define LATE_DELAY_NS (10 * 1000000LL)
#define AFTER_CLOSE_DELAY_NS (50 * 1000000LL)
#define WAIT_POLL_NS (1000000LL)
#define EVENT_DATA_BYTES 4
#define LEAK_BYTES 1024
#define WRONG_HANDLE_OFFSET 100
#define MAX_KEY_PHRASES 3
#define MAX_USERS 2
#define MIN_THRESHOLD_FACTOR (-10)
#define MAX_THRESHOLD_FACTOR 10

#if defined(FAULT_VERSION_0104)
#define DEVICE_VERSION HARDWARE_DEVICE_API_VERSION(1, 4)
#elif defined(FAULT_STOP_ALL_AT_0100)
#define DEVICE_VERSION SOUND_TRIGGER_DEVICE_API_VERSION_1_0
#elif defined(FAULT_NO_STOP_ALL)
#define DEVICE_VERSION SOUND_TRIGGER_DEVICE_API_VERSION_1_1
#elif defined(VERSION_0102)
#define DEVICE_VERSION SOUND_TRIGGER_DEVICE_API_VERSION_1_2
#else
#define DEVICE_VERSION SOUND_TRIGGER_DEVICE_API_VERSION_1_3
#endif

struct model {
    int used;
    sound_model_handle_t handle;
    int is_phrase;
    sound_model_callback_t model_callback;
    void* model_cookie;
    recognition_callback_t callback;
    void* cookie;
    int running; /* armed: fires at fire_at_ns */
    long long fire_at_ns;
    int state_pending; /* get_model_state awaits its answer */
    int states_asked;
    int state_held; /* FAULT_STATE_AFTER_UNLOAD: an answer kept back until the unload */
    int32_t threshold_factor;
    const struct sound_trigger_sound_model* kept; /* FAULT_READ_AFTER_RETURN */
    uint32_t first_phrase;                        /* the first phrase id of a key-phrase model */
    /* The phrases the running recognition was asked for; none: the model's first phrase. */
    struct sound_trigger_phrase_recognition_extra asked[SOUND_TRIGGER_MAX_PHRASES];
    uint32_t num_asked;
    struct sound_trigger_phrase_recognition_extra* extra_states; /* never allocated */
};

/* A recognition event to deliver: from a fired model, or late, after its unload or close. */
struct delivery {
    recognition_callback_t callback;
    void* cookie;
    sound_model_callback_t model_callback;
    void* model_cookie;
    sound_model_handle_t handle;
    int is_phrase;
    uint32_t first_phrase;
    struct sound_trigger_phrase_recognition_extra asked[SOUND_TRIGGER_MAX_PHRASES];
    uint32_t num_asked;
    int status; /* of the recognition event */
};

struct device {
    struct sound_trigger_hw_device hw; /* first: the device pointer is this address */
    pthread_mutex_t lock;
    pthread_cond_t done;
    struct model models[MAX_MODELS];
    sound_model_handle_t next_handle;
    sound_model_handle_t delivering; /* the model whose callbacks run now, 0 for none */
    pthread_t worker;
    atomic_int quit;
    struct delivery late; /* FAULT_CALLBACK_AFTER_UNLOAD, FAULT_STATE_AFTER_UNLOAD */
    long long late_at_ns; /* 0: nothing late */
    struct sound_trigger_properties_extended_1_3 extended;
};

#ifdef FAULT_LEAK_ON_LOAD
static void* volatile leaked; /* overwritten by every load, so each block is lost */
#endif

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void sleep_ns(long long ns) {
    struct timespec t = {(time_t)(ns / 1000000000LL), (long)(ns % 1000000000LL)};
    nanosleep(&t, NULL);
}

static struct device* device_of(const struct sound_trigger_hw_device* dev) {
    return (struct device*)dev;
}

/* The model of handle with the device locked, or NULL (and the device unlocked) when none. */
static struct model* lock_model(struct device* d, sound_model_handle_t handle) {
    pthread_mutex_lock(&d->lock);
    for (int i = 0; i < MAX_MODELS; ++i) {
        if (d->models[i].used && d->models[i].handle == handle) return &d->models[i];
    }
    pthread_mutex_unlock(&d->lock);
    return NULL;
}

static void deliver(const struct delivery* what) {
    if (what->model_callback != NULL) {
        struct sound_trigger_model_event model_event;
        memset(&model_event, 0, sizeof model_event);
        model_event.status = SOUND_MODEL_STATUS_UPDATED;
        model_event.model = what->handle;
#ifdef FAULT_WRONG_HANDLE
        model_event.model += WRONG_HANDLE_OFFSET;
#endif
        what->model_callback(&model_event, what->model_cookie);
    }
    struct {
        struct sound_trigger_phrase_recognition_event event;
        uint8_t data[EVENT_DATA_BYTES];
    } phrase;
    struct {
        struct sound_trigger_recognition_event event;
        uint8_t data[EVENT_DATA_BYTES];
    } generic;
    memset(&phrase, 0, sizeof phrase);
    memset(&generic, 0, sizeof generic);
    struct sound_trigger_recognition_event* event = &generic.event;
    generic.event.type = SOUND_MODEL_TYPE_GENERIC;
    generic.event.data_offset = sizeof generic.event;
    if (what->is_phrase) {
        event = &phrase.event.common;
        phrase.event.common.type = SOUND_MODEL_TYPE_KEYPHRASE;
        phrase.event.common.data_offset = sizeof phrase.event;
        phrase.event.num_phrases = 1;
        phrase.event.phrase_extras[0].id = what->first_phrase;
        phrase.event.phrase_extras[0].recognition_modes = RECOGNITION_MODE_VOICE_TRIGGER;
        phrase.event.phrase_extras[0].confidence_level = 80;
        /* A start that asked for phrases hears each of them. */
        if (what->num_asked > 0) phrase.event.num_phrases = what->num_asked;
        for (uint32_t i = 0; i < what->num_asked; ++i) {
            phrase.event.phrase_extras[i] = what->asked[i];
        }
#ifdef FAULT_TOO_MANY_PHRASES
        phrase.event.num_phrases = SOUND_TRIGGER_MAX_PHRASES + 1;
#endif
    }
    event->status = what->status;
    event->model = what->handle;
#ifdef FAULT_STATE_WRONG_HANDLE
    if (what->status == RECOGNITION_STATUS_GET_STATE_RESPONSE) event->model += WRONG_HANDLE_OFFSET;
#endif
    event->data_size = EVENT_DATA_BYTES;
    what->callback(event, what->cookie);
}

/* A recognition event of m, without a model event. */
static struct delivery delivery_of(const struct model* m) {
    struct delivery what;
    memset(&what, 0, sizeof what);
    what.callback = m->callback;
    what.cookie = m->cookie;
    what.handle = m->handle;
    what.is_phrase = m->is_phrase;
    what.first_phrase = m->first_phrase;
    memcpy(what.asked, m->asked, sizeof what.asked);
    what.num_asked = m->num_asked;
    return what;
}

/* Takes the next event due, if any. */
static int take_due_locked(struct device* d, struct delivery* out) {
    long long now = now_ns();
    if (d->late_at_ns != 0 && now >= d->late_at_ns) {
        *out = d->late;
        d->late_at_ns = 0;
        return 1;
    }
    for (int i = 0; i < MAX_MODELS; ++i) {
        struct model* m = &d->models[i];
        if (!m->used || !m->state_pending) continue;
        m->state_pending = 0;
        struct delivery answer = delivery_of(m);
        answer.status = RECOGNITION_STATUS_GET_STATE_RESPONSE;
        *out = answer;
        d->delivering = m->handle;
        return 1;
    }
    for (int i = 0; i < MAX_MODELS; ++i) {
        struct model* m = &d->models[i];
        if (!m->used || !m->running || now < m->fire_at_ns) continue;
        m->running = 0; /* a recognition ends with its event */
        struct delivery due = delivery_of(m);
        due.model_callback = m->model_callback;
        due.model_cookie = m->model_cookie;
        *out = due;
        d->delivering = m->handle;
        return 1;
    }
    return 0;
}

static void* worker_main(void* arg) {
    struct device* d = arg;
    while (!atomic_load(&d->quit)) {
        struct delivery due;
        pthread_mutex_lock(&d->lock);
        int have = take_due_locked(d, &due);
        pthread_mutex_unlock(&d->lock);
        if (!have) {
            sleep_ns(1000000);
            continue;
        }
        deliver(&due);
        pthread_mutex_lock(&d->lock);
        d->delivering = 0;
        pthread_cond_broadcast(&d->done);
        pthread_mutex_unlock(&d->lock);
    }
#ifdef FAULT_THREAD_AFTER_CLOSE
    for (;;) sleep_ns(100000000LL);
#endif
    return NULL;
}

/* Waits until no callback of handle runs, unless this is the worker, inside that callback. */
static void wait_callbacks_locked(struct device* d, sound_model_handle_t handle) {
#ifndef FAULT_DEADLOCK_STOP_IN_CALLBACK
    if (pthread_equal(pthread_self(), d->worker)) return;
#endif
    while (d->delivering == handle) pthread_cond_wait(&d->done, &d->lock);
}

static void fill_properties(struct sound_trigger_properties* properties) {
    memset(properties, 0, sizeof *properties);
    strcpy(properties->implementor, "earshot tests");
    strcpy(properties->description, "checked module");
    properties->version = 1;
    properties->uuid.timeLow = 0x0c4ec3ed;
    properties->max_sound_models = MAX_MODELS;
    properties->max_key_phrases = MAX_KEY_PHRASES;
    properties->max_users = MAX_USERS;
    properties->recognition_modes =
        RECOGNITION_MODE_VOICE_TRIGGER | RECOGNITION_MODE_GENERIC_TRIGGER;
}

static int get_properties(const struct sound_trigger_hw_device* dev,
                          struct sound_trigger_properties* properties) {
    (void)dev;
#ifdef FAULT_CRASH_IN_GET_PROPERTIES
    raise(SIGSEGV);
#endif
    if (properties == NULL) return -EINVAL;
    fill_properties(properties);
#ifdef FAULT_UNTERMINATED_IMPLEMENTOR
    memset(properties->implementor, 'x', sizeof properties->implementor);
#endif
#ifdef FAULT_OVERRUN_PROPERTIES
    /* One byte past the record, as a module built against a longer record would write. */
    ((volatile char*)properties)[sizeof *properties] = 1;
#endif
    return 0;
}

static int load_sound_model(const struct sound_trigger_hw_device* dev,
                            struct sound_trigger_sound_model* sound_model,
                            sound_model_callback_t callback, void* cookie,
                            sound_model_handle_t* handle) {
    struct device* d = device_of(dev);
    if (sound_model == NULL || handle == NULL) return -EINVAL;
#if defined(FAULT_GENERIC_ONLY) || defined(FAULT_REFUSE_EVERY_MODEL)
    if (sound_model->type == SOUND_MODEL_TYPE_KEYPHRASE) return -EINVAL;
#endif
#ifdef FAULT_REFUSE_EVERY_MODEL
    return -EINVAL;
#endif
    pthread_mutex_lock(&d->lock);
    struct model* m = NULL;
    for (int i = 0; i < MAX_MODELS && m == NULL; ++i) {
        if (!d->models[i].used) m = &d->models[i];
    }
    if (m == NULL) {
        pthread_mutex_unlock(&d->lock);
        return -ENOSPC;
    }
    memset(m, 0, sizeof *m);
    m->used = 1;
    m->handle = d->next_handle++;
    m->is_phrase = sound_model->type == SOUND_MODEL_TYPE_KEYPHRASE;
    if (m->is_phrase) {
        const struct sound_trigger_phrase_sound_model* phrases =
            (const struct sound_trigger_phrase_sound_model*)sound_model;
        m->first_phrase = phrases->num_phrases > 0 ? phrases->phrases[0].id : 0;
    }
    m->model_callback = callback;
    m->model_cookie = cookie;
#ifdef FAULT_READ_AFTER_RETURN
    m->kept = sound_model;
#endif
#ifdef FAULT_LEAK_ON_LOAD
    leaked = malloc(LEAK_BYTES);
    if (leaked != NULL) memset(leaked, 1, LEAK_BYTES);
#endif
    *handle = m->handle;
    pthread_mutex_unlock(&d->lock);
    return 0;
}

static int unload_sound_model(const struct sound_trigger_hw_device* dev,
                              sound_model_handle_t handle) {
    struct device* d = device_of(dev);
    struct model* m = lock_model(d, handle);
    if (m == NULL) return -EINVAL;
#ifdef FAULT_CALLBACK_AFTER_UNLOAD
    if (m->running) {
        d->late = delivery_of(m);
        d->late_at_ns = now_ns() + LATE_DELAY_NS;
    }
#endif
#ifdef FAULT_STATE_AFTER_UNLOAD
    if (m->state_held) {
        d->late = delivery_of(m);
        d->late.status = RECOGNITION_STATUS_GET_STATE_RESPONSE;
        d->late_at_ns = now_ns() + LATE_DELAY_NS;
    }
#endif
    m->running = 0;
    m->state_pending = 0;
    wait_callbacks_locked(d, handle);
    m->used = 0;
    pthread_mutex_unlock(&d->lock);
    return 0;
}

static int start_recognition(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                             const struct sound_trigger_recognition_config* config,
                             recognition_callback_t callback, void* cookie) {
    struct device* d = device_of(dev);
    if (config == NULL || callback == NULL) return -EINVAL;
    struct model* m = lock_model(d, handle);
    if (m == NULL) return -EINVAL;
#ifdef FAULT_HANG_SECOND_START
    if (m->running) {
        pthread_mutex_unlock(&d->lock);
        for (;;) sleep_ns(100000000LL);
    }
#endif
#ifdef FAULT_READ_AFTER_RETURN
    if (m->kept != NULL) {
        volatile uint32_t size = m->kept->data_size;
        (void)size;
    }
#endif
    if (config->num_phrases > SOUND_TRIGGER_MAX_PHRASES) {
        pthread_mutex_unlock(&d->lock);
        return -EINVAL;
    }
#ifdef FAULT_REFUSE_MOST_PHRASE_EXTRAS
    /* Reports MAX_KEY_PHRASES but takes one extra only. */
    if (config->num_phrases > 1) {
        pthread_mutex_unlock(&d->lock);
        return -EINVAL;
    }
#endif
    m->num_asked = config->num_phrases;
    for (uint32_t i = 0; i < config->num_phrases; ++i) {
        m->asked[i] = config->phrases[i];
#ifdef FAULT_MISREAD_PHRASE_EXTRAS
        /* Reads the extra as an older layout would: the confidence level where the id is. */
        m->asked[i].id = config->phrases[i].confidence_level;
#endif
#ifdef FAULT_CRASH_ON_PHRASE_EXTRAS
        /* Keeps each extra's state in a table it meant to allocate at load. */
        m->extra_states[i] = config->phrases[i];
#endif
    }
    m->callback = callback;
    m->cookie = cookie;
    m->running = 1;
    m->fire_at_ns = now_ns() + FIRE_DELAY_NS;
    pthread_mutex_unlock(&d->lock);
    return 0;
}

static int stop_recognition(const struct sound_trigger_hw_device* dev,
                            sound_model_handle_t handle) {
    struct device* d = device_of(dev);
    struct model* m = lock_model(d, handle);
    if (m == NULL) return -EINVAL;
    m->running = 0;
    wait_callbacks_locked(d, handle);
    pthread_mutex_unlock(&d->lock);
    return 0;
}

/* Answered whenever the model has been started since its load, so that a recognition that has
 * just ended on its event does not make the query fail. */
static int get_model_state(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle) {
    struct device* d = device_of(dev);
    struct model* m = lock_model(d, handle);
    if (m == NULL) return -EINVAL;
    int status = -ENODATA;
    if (m->callback != NULL) {
        m->state_pending = 1;
#ifdef FAULT_STATE_AFTER_UNLOAD
        /* Answers the first query; keeps every later one back and sends it after the unload. */
        if (m->states_asked > 0) {
            m->state_pending = 0;
            m->state_held = 1;
        }
#endif
        ++m->states_asked;
        status = 0;
    }
    pthread_mutex_unlock(&d->lock);
    return status;
}

static const struct sound_trigger_properties_header* get_properties_extended(
    const struct sound_trigger_hw_device* dev) {
    return &device_of(dev)->extended.header;
}

static int start_recognition_extended(const struct sound_trigger_hw_device* dev,
                                      sound_model_handle_t handle,
                                      const struct sound_trigger_recognition_config_header* header,
                                      recognition_callback_t callback, void* cookie) {
    if (header == NULL || header->version < SOUND_TRIGGER_DEVICE_API_VERSION_1_3 ||
        header->size < sizeof(struct sound_trigger_recognition_config_extended_1_3)) {
        return -EINVAL;
    }
#ifdef FAULT_EXTENDED_START_OVERREAD
    /* The byte after the record, as a module built against a longer record would read. */
    volatile char past = ((const volatile char*)header)[header->size];
    (void)past;
#endif
    const struct sound_trigger_recognition_config_extended_1_3* config =
        (const struct sound_trigger_recognition_config_extended_1_3*)header;
    if (config->audio_capabilities != 0) return -EINVAL;
    return start_recognition(dev, handle, &config->base, callback, cookie);
}

static int set_parameter(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                         sound_trigger_model_parameter_t model_param, int32_t value) {
    if (model_param != MODEL_PARAMETER_THRESHOLD_FACTOR) return -EINVAL;
#ifndef FAULT_PARAMETER_OUT_OF_RANGE
    if (value < MIN_THRESHOLD_FACTOR || value > MAX_THRESHOLD_FACTOR) return -EINVAL;
#endif
    struct device* d = device_of(dev);
    struct model* m = lock_model(d, handle);
    if (m == NULL) return -EINVAL;
    m->threshold_factor = value;
    pthread_mutex_unlock(&d->lock);
    return 0;
}

static int get_parameter(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                         sound_trigger_model_parameter_t model_param, int32_t* value) {
    if (model_param != MODEL_PARAMETER_THRESHOLD_FACTOR || value == NULL) return -EINVAL;
    struct device* d = device_of(dev);
    struct model* m = lock_model(d, handle);
    if (m == NULL) return -EINVAL;
    *value = m->threshold_factor;
    pthread_mutex_unlock(&d->lock);
    return 0;
}

static int query_parameter(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                           sound_trigger_model_parameter_t model_param,
                           sound_trigger_model_parameter_range_t* param_range) {
    if (model_param != MODEL_PARAMETER_THRESHOLD_FACTOR || param_range == NULL) return -EINVAL;
    struct device* d = device_of(dev);
    struct model* m = lock_model(d, handle);
    if (m == NULL) return -EINVAL;
    param_range->start = MIN_THRESHOLD_FACTOR;
    param_range->end = MAX_THRESHOLD_FACTOR;
    pthread_mutex_unlock(&d->lock);
    return 0;
}

static void fill_extended_properties(struct sound_trigger_properties_extended_1_3* extended) {
    memset(extended, 0, sizeof *extended);
    extended->header.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
    extended->header.size = sizeof *extended;
    fill_properties(&extended->base);
    strcpy(extended->supported_model_arch, "checked module format 1");
#ifdef FAULT_UNTERMINATED_ARCH
    memset(extended->supported_model_arch, 'x', sizeof extended->supported_model_arch);
#endif
}

#ifndef FAULT_NO_STOP_ALL
static int stop_all_recognitions(const struct sound_trigger_hw_device* dev) {
    struct device* d = device_of(dev);
    pthread_mutex_lock(&d->lock);
    for (int i = 0; i < MAX_MODELS; ++i) d->models[i].running = 0;
    pthread_mutex_unlock(&d->lock);
    return 0;
}
#endif

#ifdef FAULT_CALLBACK_AFTER_CLOSE
/* Set as close returns. The late event waits for it, so it comes after close has returned
 * however long close took to stop the worker, and then a while longer, for the caller to see
 * the return. */
static atomic_int close_returned;

static void* late_main(void* arg) {
    struct delivery* late = arg;
    while (!atomic_load(&close_returned)) sleep_ns(WAIT_POLL_NS);
    sleep_ns(AFTER_CLOSE_DELAY_NS);
    deliver(late);
    free(late);
    return NULL;
}

/* Leaves a thread behind that delivers one more event for a model still loaded at close that was
 * started: whether its recognition still ran or had already ended with its event, which on a
 * loaded machine may come before the close the checker sent right after the start. */
static void call_back_after_close_locked(struct device* d) {
    for (int i = 0; i < MAX_MODELS; ++i) {
        struct model* m = &d->models[i];
        if (!m->used || m->callback == NULL) continue;
        struct delivery* late = malloc(sizeof *late);
        if (late == NULL) return;
        *late = delivery_of(m);
        atomic_store(&close_returned, 0);
        pthread_t thread;
        if (pthread_create(&thread, NULL, late_main, late) != 0) {
            free(late);
            return;
        }
        pthread_detach(thread);
        return;
    }
}
#endif

static int close_device(struct hw_device_t* common) {
    struct device* d = (struct device*)common;
#ifdef FAULT_CALLBACK_AFTER_UNLOAD
    /* The late event is delivered by close at the latest, however slowly the worker ran. */
    pthread_mutex_lock(&d->lock);
    struct delivery pending = d->late;
    int late = d->late_at_ns != 0;
    d->late_at_ns = 0;
    pthread_mutex_unlock(&d->lock);
    if (late) deliver(&pending);
#endif
    pthread_mutex_lock(&d->lock);
#ifdef FAULT_CALLBACK_AFTER_CLOSE
    call_back_after_close_locked(d);
#endif
    for (int i = 0; i < MAX_MODELS; ++i) d->models[i].running = 0;
    pthread_mutex_unlock(&d->lock);
    atomic_store(&d->quit, 1);
#ifdef FAULT_THREAD_AFTER_CLOSE
    /* The worker is left running, so the device it reads stays allocated. */
    pthread_detach(d->worker);
#else
    pthread_join(d->worker, NULL);
    pthread_cond_destroy(&d->done);
    pthread_mutex_destroy(&d->lock);
    free(d);
#endif
#ifdef FAULT_CALLBACK_AFTER_CLOSE
    atomic_store(&close_returned, 1);
#endif
    return 0;
}

static int open_device(const struct hw_module_t* module, const char* id,
                       struct hw_device_t** device) {
    if (module == NULL || id == NULL || device == NULL) return -EINVAL;
    if (strcmp(id, SOUND_TRIGGER_HARDWARE_INTERFACE) != 0) return -EINVAL;
    struct device* d = calloc(1, sizeof *d);
    if (d == NULL) return -ENOMEM;
    pthread_mutex_init(&d->lock, NULL);
    pthread_cond_init(&d->done, NULL);
    d->next_handle = 1;
    atomic_init(&d->quit, 0);
    d->hw.common.tag = HARDWARE_DEVICE_TAG;
    d->hw.common.version = DEVICE_VERSION;
    d->hw.common.module = (struct hw_module_t*)module;
    d->hw.common.close = close_device;
    d->hw.get_properties = get_properties;
    d->hw.load_sound_model = load_sound_model;
    d->hw.unload_sound_model = unload_sound_model;
    d->hw.start_recognition = start_recognition;
    d->hw.stop_recognition = stop_recognition;
#ifndef FAULT_NO_STOP_ALL
    d->hw.stop_all_recognitions = stop_all_recognitions;
#endif
    if (DEVICE_VERSION >= SOUND_TRIGGER_DEVICE_API_VERSION_1_2) {
        d->hw.get_model_state = get_model_state;
    }
    if (DEVICE_VERSION >= SOUND_TRIGGER_DEVICE_API_VERSION_1_3) {
        fill_extended_properties(&d->extended);
        d->hw.get_properties_extended = get_properties_extended;
        d->hw.start_recognition_extended = start_recognition_extended;
        d->hw.set_parameter = set_parameter;
        d->hw.get_parameter = get_parameter;
        d->hw.query_parameter = query_parameter;
    }
    if (pthread_create(&d->worker, NULL, worker_main, d) != 0) {
        free(d);
        return -ENOMEM;
    }
    *device = &d->hw.common;
    return 0;
}

static struct hw_module_methods_t methods = {open_device};

#ifdef FAULT_MISSING_SYMBOL
/* Defined nowhere: the loader cannot resolve it, so the module does not load. */
extern int checked_missing_function(void);
__attribute__((visibility("default"))) int checked_uses_missing(void) {
    return checked_missing_function();
}
#endif

#ifdef FAULT_WRONG_ID
#define CHECKED_MODULE_ID "sound-trigger"
#else
#define CHECKED_MODULE_ID SOUND_TRIGGER_HARDWARE_MODULE_ID
#endif

__attribute__((visibility("default"))) struct sound_trigger_module HAL_MODULE_INFO_SYM = {
    {HARDWARE_MODULE_TAG,
     SOUND_TRIGGER_MODULE_API_VERSION_1_0,
     HARDWARE_HAL_API_VERSION,
     CHECKED_MODULE_ID,
     "earshot checked module",
     "earshot tests",
     &methods,
     NULL,
     {0}},
};

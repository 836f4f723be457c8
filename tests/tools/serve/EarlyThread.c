/* A library that starts a thread of its own as it is loaded, before the program's main runs, as
 * some libraries do (a linear algebra library's pool): for showing that such a thread does not
 * take the signal that stops the server. Loaded into `earshot serve` with LD_PRELOAD. */
#include <pthread.h>
#include <unistd.h>

static void* idle(void* unused) {
    (void)unused;
    for (;;) pause();
    return NULL;
}

__attribute__((constructor)) static void startEarlyThread(void) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, idle, NULL) == 0) pthread_detach(thread);
}

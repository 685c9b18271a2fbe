// Records from one source over two streams of one process until it is ended: one application with two
// recorders. Usage: two_recorders SOURCE
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: two_recorders SOURCE\n");
        return 2;
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    int error = 0;
    pa_simple* first = pa_simple_new(nullptr, "two_recorders", PA_STREAM_RECORD, argv[1], "first", &spec,
                                     nullptr, nullptr, &error);
    pa_simple* second = pa_simple_new(nullptr, "two_recorders", PA_STREAM_RECORD, argv[1], "second", &spec,
                                      nullptr, nullptr, &error);
    if (first == nullptr || second == nullptr) {
        std::fprintf(stderr, "two_recorders: %s\n", pa_strerror(error));
        return 1;
    }
    char buffer[3200];
    for (;;) {
        if (pa_simple_read(first, buffer, sizeof buffer, &error) < 0 ||
            pa_simple_read(second, buffer, sizeof buffer, &error) < 0) {
            return 1;
        }
    }
}

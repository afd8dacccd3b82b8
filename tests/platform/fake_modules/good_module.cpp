// A module the loader tests open.
extern "C" __attribute__((visibility("default"))) int zunvo_fake_answer() {
    return 42;
}

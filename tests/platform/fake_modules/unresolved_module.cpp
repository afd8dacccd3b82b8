// A module that needs a symbol nothing provides, so loading it must fail.
extern "C" int zunvo_symbol_nobody_defines();
extern "C" __attribute__((visibility("default"))) int zunvo_fake_call() {
    return zunvo_symbol_nobody_defines();
}

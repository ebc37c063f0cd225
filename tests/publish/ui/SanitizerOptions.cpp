// The web engine under the previews frees some of its own objects through a
// base type of another size and keeps some until the process ends, which the
// sanitizers report though it is no fault of ours: those reports are off for
// this test program, for the engine's own library only where possible.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n";
}

// The entry of "Velmo Korvex": the start-up sequence and the quit path live in AppEntry.
#include "desktop/views/app_entry.h"

int main(int argc, char** argv) { return vk::AppEntry(argc, argv).run(); }

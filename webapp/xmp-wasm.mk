# libxmp as a static WebAssembly library, from its own source lists (the same set of
# loaders, Pro-Wizard converters and depackers as Debian's build).
#   make -C <libxmp source> -f xmp-wasm.mk OUT=<folder>   ->   OUT/libxmp.a, OUT/include/xmp.h
OUT ?= wasm
CC := emcc
AR := emar
CFLAGS := -O3 -DHAVE_MKSTEMP -DHAVE_FNMATCH -DHAVE_ROUND -DHAVE_ALLOCA_H -Iinclude -Isrc

include src/Makefile
include src/loaders/Makefile
include src/loaders/prowizard/Makefile
include src/depackers/Makefile

SOURCES := $(addprefix src/,$(SRC_OBJS:.o=.c)) \
           $(addprefix src/loaders/,$(LOADERS_OBJS:.o=.c)) \
           $(addprefix src/loaders/prowizard/,$(PROWIZ_OBJS:.o=.c)) \
           $(addprefix src/depackers/,$(DEPACKERS_OBJS:.o=.c))
OBJECTS := $(addprefix $(OUT)/obj/,$(SOURCES:.c=.o))

.DEFAULT_GOAL := wasm-lib
wasm-lib: $(OUT)/libxmp.a $(OUT)/include/xmp.h

$(OUT)/libxmp.a: $(OBJECTS)
	rm -f $@
	$(AR) rcs $@ $^

# xmp.h includes emscripten.h inside its extern "C" block, which C++ cannot take: the
# installed header includes it first, so that the inner include finds it done.
$(OUT)/include/xmp.h: include/xmp.h
	mkdir -p $(dir $@)
	cp $< $(OUT)/include/xmp_upstream.h
	printf '#include <emscripten.h>\n#include "xmp_upstream.h"\n' > $@

$(OUT)/obj/%.o: %.c
	@mkdir -p $(dir $@)
	$(CC) $(CFLAGS) -c $< -o $@

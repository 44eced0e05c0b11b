/* libxmp's table of loaders, in place of its own src/format.c: only the module formats the
 * show's player accepts are compiled in, and of those only the one that the player names
 * before a load is ever asked about the file. libxmp's own loop over its loaders then sees
 * a list of one, so no other loader's test or load runs on the bytes.
 *
 * The choice is one library-wide slot: loads happen on one thread at a time (the player
 * holds its own lock around the choice and the load). */
#include <string.h>

#include "format.h"
#include "xmp_formats.h"

extern const struct format_loader libxmp_loader_669;
extern const struct format_loader libxmp_loader_mtm;
extern const struct format_loader libxmp_loader_amf;
extern const struct format_loader libxmp_loader_s3m;
extern const struct format_loader libxmp_loader_stm;
extern const struct format_loader libxmp_loader_mod;
extern const struct format_loader libxmp_loader_flt;
extern const struct format_loader libxmp_loader_st;

static const struct {
	const char *key;
	const struct format_loader *loader;
} known[] = {
	{"669", &libxmp_loader_669}, {"mtm", &libxmp_loader_mtm}, {"amf", &libxmp_loader_amf},
	{"s3m", &libxmp_loader_s3m}, {"stm", &libxmp_loader_stm}, {"mod", &libxmp_loader_mod},
	{"flt", &libxmp_loader_flt}, {"st", &libxmp_loader_st},
};
#define KNOWN (sizeof known / sizeof known[0])

/* What load.c walks: the chosen loader, then the end of the list. Empty until a choice. */
const struct format_loader *format_loaders[2] = {NULL, NULL};

int xmp_formats_choose(const char *key)
{
	size_t i;
	format_loaders[0] = NULL;
	if (key == NULL)
		return 0;
	for (i = 0; i < KNOWN; i++) {
		if (strcmp(known[i].key, key) == 0) {
			format_loaders[0] = known[i].loader;
			return 0;
		}
	}
	return -1;
}

static const char *names[KNOWN + 1];

const char *const *format_list(void)
{
	size_t i;
	for (i = 0; i < KNOWN; i++)
		names[i] = known[i].loader->name;
	names[KNOWN] = NULL;
	return names;
}

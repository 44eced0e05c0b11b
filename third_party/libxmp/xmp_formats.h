/* Which of libxmp's loaders the next load may use. Our build of libxmp has the loaders of
 * the show's module table only: "669", "mtm", "amf", "s3m", "stm", "mod" (31 instruments,
 * "M.K.", "M!K!", "6CHN", "8CHN"), "flt" ("FLT4", "FLT8") and "st" (15 instruments).
 * After xmp_formats_choose(key), xmp_load_module_* tries that loader alone; with no choice
 * (NULL) every load is refused. Returns 0, or -1 for an unknown key (then no loader). */
#ifndef VORTALO_XMP_FORMATS_H
#define VORTALO_XMP_FORMATS_H

#ifdef __cplusplus
extern "C" {
#endif

int xmp_formats_choose(const char *key);

#ifdef __cplusplus
}
#endif

#endif

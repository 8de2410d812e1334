#pragma once

// The only code that calls MuPDF. MuPDF reports errors by longjmp, so every
// call stays in this C file and a failure comes back as a status code; the
// C++ side turns that into an exception afterwards.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PDFTEXT_OK = 0,
    PDFTEXT_OUT_OF_MEMORY,
    PDFTEXT_CANNOT_OPEN,    // MuPDF could not open or repair the file
    PDFTEXT_PASSWORD,       // needs a password other than the empty one
    PDFTEXT_COPY_FORBIDDEN, // the document's permissions forbid copying its text
    PDFTEXT_NO_PAGES,       // a sound document without pages
    PDFTEXT_DAMAGED         // repaired into nothing, or failed while reading its pages
} pdftext_status;

// One open document with its own MuPDF context, read page by page. A job is
// used by one thread at a time; separate jobs share nothing.
typedef struct pdftext_job pdftext_job;

// An 8-bit grey picture of a page, top row first, white where nothing is
// drawn. `resolution` is in dots per inch.
typedef struct
{
    int width;
    int height;
    int stride;
    int resolution;
    const unsigned char* samples;
} pdftext_gray_image;

// Caps what MuPDF may allocate, in all, in this process (0: no cap), so that a
// document needing more fails with PDFTEXT_OUT_OF_MEMORY. A single block
// larger than the whole cap is no document's need but a damaged file's wild
// number: its refusal fails the document as PDFTEXT_DAMAGED. Call it before
// the first job is made.
void pdftext_limit_memory(size_t bytes);

// Whether an allocation that could have fitted under the cap was refused (by
// the cap or by the system) since the last call.
int pdftext_memory_refused(void);

// NULL when memory runs out.
pdftext_job* pdftext_job_new(void);
void pdftext_job_free(pdftext_job* job);

// Opens the document at `path` (bytes as the file system names it) for the
// page calls below, read as `kind` says ("pdf", "epub", "xps", ... as MuPDF
// knows them by extension) whatever the path's own name, trying the empty
// password and then each of the `password_count` zero-terminated `passwords`
// in turn. E-books are laid out into pages first. Fails when no password opens
// it, when it forbids copying its text or has no pages. A job opens one
// document in its life.
pdftext_status pdftext_job_open(pdftext_job* job, const char* path, const char* kind, const char* const* passwords,
                                size_t password_count);

// Before pdftext_job_open: a document that forbids copying its text opens
// all the same (for an owner of the documents who asks).
void pdftext_job_ignore_copy_permission(pdftext_job* job, int ignore);

// Whether the open document's permissions forbid copying its text.
int pdftext_job_copy_forbidden(const pdftext_job* job);

// Pages of the open document, at least one.
int pdftext_job_page_count(const pdftext_job* job);

// Reads page `index` (from 0) into the job's text, as `mutool draw -F txt`
// prints one page: each block followed by a blank line. Joined with "\f\n"
// the pages give mutool's output less the "\f\n" after the last page. On any
// error the job holds no text.
pdftext_status pdftext_job_extract_page(pdftext_job* job, int index);

// Whether the last page extracted draws any picture: a page without one has
// nothing for OCR to read.
int pdftext_job_page_has_images(const pdftext_job* job);

// One entry of a document's outline (its bookmarks): the title in UTF-8, its
// depth from 0 and the page it points to (from 0; -1 for none). Must not
// throw or jump.
typedef void (*pdftext_outline_entry)(void* user, const char* title, int depth, int page);

// Calls `each` for the open document's outline entries in reading order, at
// most `max_entries` of them and `max_depth` deep. 0 when the outline is
// damaged: the entries given until then stand.
int pdftext_job_outline(pdftext_job* job, pdftext_outline_entry each, void* user, int max_entries, int max_depth);

// The UTF-8 text of the last page extracted, valid until the next extraction
// or until the job is freed. Not zero-terminated.
const char* pdftext_job_text(const pdftext_job* job, size_t* length);

// A line of the text holding right-to-left letters: bytes [start, end),
// without its line end, its characters in the order they appear from the left
// (visual order), whatever order the page draws them in.
typedef struct
{
    size_t start;
    size_t end;
} pdftext_rtl_line;

// The lines of the last page extracted whose right-to-left letters are drawn
// one after another in either order, in text order: the pieces of a visual
// line that MuPDF splits where the direction changes are joined into one.
// Lines without such letters, and those where the order cannot be told
// (replacement text, whose characters have no width), are not listed and
// stay as MuPDF gives them. Valid until the next extraction or until the job
// is freed.
const pdftext_rtl_line* pdftext_job_rtl_lines(const pdftext_job* job, size_t* count);

// Renders page `index` in grey at `resolution` dpi, or lower where the
// picture would be too large to hold (the image says which). The samples are
// valid until the next rendering or until the job is freed; on any error the
// image is empty.
pdftext_status pdftext_job_render_page(pdftext_job* job, int index, int resolution, pdftext_gray_image* image);

// Whether the pages extracted after this call rejoin words hyphenated at a
// line end (MuPDF's de-hyphenation); off when the job is made.
void pdftext_job_join_hyphens(pdftext_job* job, int join);

// The document information entry `key` ("Title", "CreationDate"; "Lang" for
// the catalog's language) as UTF-8,
// zero-terminated, in `buffer` (cut at `size` - 1 bytes). Returns its length
// in bytes, or -1 when the document has no such entry.
int pdftext_job_info(pdftext_job* job, const char* key, char* buffer, int size);

// The document's XMP metadata packet, decoded, or NULL when it has none,
// cannot be read or is longer than `max_length`. Valid until the next call or
// until the job is freed.
const unsigned char* pdftext_job_xmp(pdftext_job* job, size_t max_length, size_t* length);

// The look of a line of a page's text: what headings and list items are
// told by. Positions are in points from the page's top left corner.
typedef struct
{
    float size; // the size most of its characters have; 0 for an empty line
    float x0, y0, x1, y1;
    int bold;      // nearly all its characters are set in a bold face
    int block_end; // the last line of its block: a blank line follows it
    // The widest space between two of its characters, in sizes of the type:
    // the cells of a table's row set on one line stand far apart.
    float widest_gap;
} pdftext_line_style;

// Whether the pages extracted after this call note the look of their lines;
// off when the job is made.
void pdftext_job_keep_line_styles(pdftext_job* job, int keep);

// One style for each line of the last page extracted, in the order of its
// text (the blank line after each block has none), and the page's size in
// points. Valid until the next extraction or until the job is freed.
const pdftext_line_style* pdftext_job_line_styles(const pdftext_job* job, size_t* count, float* page_width,
                                                  float* page_height);

#ifdef __cplusplus
}
#endif

#pragma once

// The only code that calls MuPDF. MuPDF reports errors by longjmp, so every
// call stays in this C file and a failure comes back as a status code; the
// C++ side turns that into an exception afterwards.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum
{
    PDFTEXT_OK = 0,
    PDFTEXT_OUT_OF_MEMORY,
    PDFTEXT_CANNOT_OPEN,    // MuPDF could not open or repair the file
    PDFTEXT_PASSWORD,       // needs a password other than the empty one
    PDFTEXT_COPY_FORBIDDEN, // the document's permissions forbid copying its text
    PDFTEXT_NO_PAGES,       // a sound document without pages
    PDFTEXT_DAMAGED         // repaired into nothing, or failed while reading its pages
} pdftext_status;

// One conversion: its own MuPDF context and the text it extracted. A job is
// used by one thread at a time; separate jobs share nothing.
typedef struct pdftext_job pdftext_job;

// NULL when memory runs out.
pdftext_job* pdftext_job_new(void);
void pdftext_job_free(pdftext_job* job);

// Reads every page of the PDF at `path` (bytes as the file system names it).
// On success the job holds the text as `mutool draw -F txt` prints it, less
// the "\f\n" after the last page: each block followed by a blank line, pages
// separated by "\f\n". On any error the job holds no text.
pdftext_status pdftext_job_extract(pdftext_job* job, const char* path);

// The UTF-8 text of the last successful extraction, valid until the job is
// freed. Not zero-terminated.
const char* pdftext_job_text(const pdftext_job* job, size_t* length);

#ifdef __cplusplus
}
#endif

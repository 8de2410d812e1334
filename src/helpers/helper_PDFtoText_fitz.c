#include "helper_PDFtoText_fitz.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <stdlib.h>

// The layout parameters every conversion shares, fixed at compile time and
// only read: MuPDF's defaults (so ligatures come out as their letters), and
// text outside the page's media box dropped, as `mutool draw -F txt` does.
static const fz_stext_options text_options = {.flags = FZ_STEXT_MEDIABOX_CLIP};

// Everything MuPDF allocates for one extraction lives here rather than in
// locals, so a longjmp out of fz_try cannot lose a pointer the cleanup needs.
struct pdftext_job
{
    fz_context* ctx;
    fz_document* doc;
    fz_page* page;
    fz_display_list* list;
    fz_stext_page* stext;
    fz_device* device;
    fz_output* out;
    fz_buffer* text;
    pdftext_status status;
};

// MuPDF prints warnings and errors on stderr by default; a converter's
// terminal (and the command-line tool's stderr) is no place for them.
static void ignore_message(void* user, const char* message)
{
    (void)user;
    (void)message;
}

static int register_handlers(fz_context* ctx)
{
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
    }
    fz_catch(ctx)
    {
        return 0;
    }
    return 1;
}

pdftext_job* pdftext_job_new(void)
{
    pdftext_job* job = calloc(1, sizeof *job);
    if (!job)
        return NULL;
    job->ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    if (job->ctx)
    {
        fz_set_warning_callback(job->ctx, ignore_message, NULL);
        fz_set_error_callback(job->ctx, ignore_message, NULL);
        if (register_handlers(job->ctx))
            return job;
        fz_drop_context(job->ctx);
    }
    free(job);
    return NULL;
}

static void release_page(pdftext_job* job)
{
    fz_drop_device(job->ctx, job->device);
    job->device = NULL;
    fz_drop_stext_page(job->ctx, job->stext);
    job->stext = NULL;
    fz_drop_display_list(job->ctx, job->list);
    job->list = NULL;
    fz_drop_page(job->ctx, job->page);
    job->page = NULL;
}

static void release_document(pdftext_job* job)
{
    release_page(job);
    fz_drop_output(job->ctx, job->out);
    job->out = NULL;
    fz_drop_document(job->ctx, job->doc);
    job->doc = NULL;
}

void pdftext_job_free(pdftext_job* job)
{
    if (!job)
        return;
    release_document(job);
    fz_drop_buffer(job->ctx, job->text);
    fz_drop_context(job->ctx);
    free(job);
}

pdftext_status pdftext_job_extract(pdftext_job* job, const char* path)
{
    fz_context* const ctx = job->ctx;
    fz_drop_buffer(ctx, job->text);
    job->text = NULL;
    job->status = PDFTEXT_CANNOT_OPEN;

    fz_try(ctx)
    {
        job->doc = fz_open_document(ctx, path);
        if (fz_needs_password(ctx, job->doc) && !fz_authenticate_password(ctx, job->doc, ""))
        {
            job->status = PDFTEXT_PASSWORD;
            fz_throw(ctx, FZ_ERROR_GENERIC, "needs a password");
        }
        if (!fz_has_permission(ctx, job->doc, FZ_PERMISSION_COPY))
        {
            job->status = PDFTEXT_COPY_FORBIDDEN;
            fz_throw(ctx, FZ_ERROR_GENERIC, "copying text is not permitted");
        }

        job->status = PDFTEXT_DAMAGED;
        const int count = fz_count_pages(ctx, job->doc);
        if (count <= 0)
        {
            // Repair makes an empty document of a file with no page tree left.
            pdf_document* const pdf = pdf_specifics(ctx, job->doc);
            if (!pdf || !pdf_was_repaired(ctx, pdf))
                job->status = PDFTEXT_NO_PAGES;
            fz_throw(ctx, FZ_ERROR_GENERIC, "no pages");
        }
        job->text = fz_new_buffer(ctx, 64 * 1024);
        job->out = fz_new_output_with_buffer(ctx, job->text);
        for (int i = 0; i < count; ++i)
        {
            if (i > 0)
                fz_write_string(ctx, job->out, "\f\n");
            // The page with its annotations and form fields, through a display
            // list as mutool does: the list changes how some vertical text is
            // spaced, and the output is meant to match mutool's to the byte.
            job->page = fz_load_page(ctx, job->doc, i);
            job->list = fz_new_display_list_from_page(ctx, job->page);
            job->stext = fz_new_stext_page(ctx, fz_bound_page(ctx, job->page));
            job->device = fz_new_stext_device(ctx, job->stext, &text_options);
            fz_run_display_list(ctx, job->list, job->device, fz_identity, fz_infinite_rect, NULL);
            fz_close_device(ctx, job->device);
            fz_print_stext_page_as_text(ctx, job->out, job->stext);
            release_page(job);
        }
        fz_close_output(ctx, job->out);
        job->status = PDFTEXT_OK;
    }
    fz_always(ctx)
    {
        release_document(job);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            job->status = PDFTEXT_OUT_OF_MEMORY;
        fz_drop_buffer(ctx, job->text);
        job->text = NULL;
    }
    return job->status;
}

const char* pdftext_job_text(const pdftext_job* job, size_t* length)
{
    unsigned char* data = NULL;
    *length = job->text ? fz_buffer_storage(job->ctx, job->text, &data) : 0;
    return (const char*)data;
}

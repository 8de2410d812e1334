#include "helper_PDFtoText_fitz.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <math.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// The layout parameters every conversion shares, fixed at compile time and
// only read: MuPDF's defaults (so ligatures come out as their letters), and
// text outside the page's media box dropped, as `mutool draw -F txt` does.

// E-books (FB2, MOBI) have no pages of their own: MuPDF lays them out
// once, then draws page by page. A4 at 11 points gives half the pages of
// MuPDF's A5 default, so half the page loads, and lines long enough that few
// sentences break; a book of half a million words lays out and reads in
// about two seconds at either size.
static const float reflow_width = 595.0f;
static const float reflow_height = 842.0f;
static const float reflow_em = 11.0f;

// A rendered page is held whole in memory, and OCR makes copies of it: a
// poster-sized page is read at a lower resolution rather than exhausting
// memory. 40 million pixels is an A2 page at 300 dpi.
static const double max_render_pixels = 40e6;
static const double max_render_side = 30000.0;

// Everything MuPDF allocates for one document lives here rather than in
// locals, so a longjmp out of fz_try cannot lose a pointer the cleanup needs.
struct pdftext_job
{
    fz_context* ctx;
    fz_stream* stream; // only while the document opens
    fz_document* doc;
    int page_count;
    fz_page* page;
    fz_display_list* list;
    fz_stext_page* stext;
    fz_device* device;
    fz_output* out;
    fz_buffer* text;
    fz_pixmap* pixmap;
    fz_buffer* xmp;
    pdftext_rtl_line* rtl_lines;
    size_t rtl_line_count;
    size_t rtl_line_capacity;
    int page_tree_loaded;
    int page_has_images;
    int ignore_copy_permission;
    int copy_forbidden;
    int redraw_fields; // a form whose fields' appearances are to be made anew
    int dehyphenate;
    pdftext_status status;
};

// A device that only notes whether the page draws a picture: a scan is one,
// while a page that is blank or holds only lines and shapes has nothing for
// OCR to read.
typedef struct
{
    fz_device base;
    int* found;
} image_finder;

static void note_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                       fz_color_params params)
{
    (void)ctx, (void)image, (void)ctm, (void)alpha, (void)params;
    *((image_finder*)dev)->found = 1;
}

static void note_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* space,
                            const float* color, float alpha, fz_color_params params)
{
    (void)ctx, (void)image, (void)ctm, (void)space, (void)color, (void)alpha, (void)params;
    *((image_finder*)dev)->found = 1;
}

static fz_device* new_image_finder(fz_context* ctx, int* found)
{
    image_finder* finder = fz_new_derived_device(ctx, image_finder);
    finder->base.fill_image = note_image;
    finder->base.fill_image_mask = note_image_mask;
    finder->found = found;
    return &finder->base;
}

// Letters of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko
// and their presentation forms, and the historic ones beyond the BMP). Digits
// are left out: they run from left to right in any order of storage.
static int is_rtl_letter(int c)
{
    if ((c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9))
        return 0;
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)
           || (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

static float char_width(const fz_stext_char* ch)
{
    return hypotf(ch->quad.lr.x - ch->quad.ll.x, ch->quad.lr.y - ch->quad.ll.y);
}

// In which order the line's right-to-left letters are drawn: 1 from left to
// right, 0 as read, -1 when it cannot be told. MuPDF keeps characters in the
// order they are drawn: producers that draw the glyphs of a word as they
// appear leave it reversed against how it is read, while others draw in
// reading order, or give the words as replacement text, whose characters
// have no width and so no place of their own. The neighbours in each word
// vote.
static int rtl_order(const fz_stext_line* line)
{
    int forward = 0;
    int backward = 0;
    if (line->wmode != 0)
        return -1;
    for (const fz_stext_char* ch = line->first_char; ch && ch->next; ch = ch->next) {
        const fz_stext_char* next = ch->next;
        if (!is_rtl_letter(ch->c) || !is_rtl_letter(next->c) || char_width(ch) <= 0 || char_width(next) <= 0)
            continue;
        const float step =
            (next->origin.x - ch->origin.x) * line->dir.x + (next->origin.y - ch->origin.y) * line->dir.y;
        if (step > 0.01f * ch->size)
            ++forward;
        else if (step < -0.01f * ch->size)
            ++backward;
    }
    if (forward == backward)
        return -1;
    return forward > backward;
}

// Notes where each line of right-to-left letters lies in the text
// fz_print_stext_page_as_text prints: every line followed by a line end,
// every text block by another.
static void find_rtl_lines(fz_context* ctx, pdftext_job* job)
{
    size_t offset = 0;
    job->rtl_line_count = 0;
    for (const fz_stext_block* block = job->stext->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            const size_t start = offset;
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next)
                offset += (size_t)fz_runelen(ch->c);
            const int order = rtl_order(line);
            if (order >= 0) {
                if (job->rtl_line_count == job->rtl_line_capacity) {
                    const size_t capacity = job->rtl_line_capacity ? 2 * job->rtl_line_capacity : 16;
                    job->rtl_lines = fz_realloc_array(ctx, job->rtl_lines, capacity, pdftext_rtl_line);
                    job->rtl_line_capacity = capacity;
                }
                pdftext_rtl_line* const found = &job->rtl_lines[job->rtl_line_count++];
                found->start = start;
                found->end = offset;
                found->left_to_right = order;
            }
            ++offset;
        }
        ++offset;
    }
}

// MuPDF's allocations in the process, counted against a cap so that a
// document needing more fails with FZ_ERROR_MEMORY, which MuPDF answers by
// emptying its caches first. The cap is the one memory limit that works in
// every build: a process-wide limit breaks AddressSanitizer. Each block
// carries its size in front, aligned as malloc aligns.
static size_t memory_limit; // 0: no cap; set before the first job
static atomic_size_t memory_used;
static atomic_int memory_refused;

typedef union
{
    size_t size;
    max_align_t alignment;
} block_header;

static int reserve(size_t size)
{
    size_t used = atomic_load(&memory_used);
    do {
        if (size > memory_limit || used > memory_limit - size) {
            atomic_store(&memory_refused, 1);
            return 0;
        }
    } while (!atomic_compare_exchange_weak(&memory_used, &used, used + size));
    return 1;
}

static void release(size_t size)
{
    atomic_fetch_sub(&memory_used, size);
}

static void* counted_malloc(void* user, size_t size)
{
    (void)user;
    if (size > SIZE_MAX - sizeof(block_header) || !reserve(size))
        return NULL;
    block_header* block = malloc(sizeof *block + size);
    if (!block) {
        release(size);
        atomic_store(&memory_refused, 1);
        return NULL;
    }
    block->size = size;
    return block + 1;
}

static void* counted_realloc(void* user, void* old, size_t size)
{
    if (!old)
        return counted_malloc(user, size);
    block_header* block = (block_header*)old - 1;
    const size_t old_size = block->size;
    if (size > SIZE_MAX - sizeof(block_header) || (size > old_size && !reserve(size - old_size)))
        return NULL;
    block_header* moved = realloc(block, sizeof *block + size);
    if (!moved) {
        if (size > old_size)
            release(size - old_size);
        atomic_store(&memory_refused, 1);
        return NULL;
    }
    if (size < old_size)
        release(old_size - size);
    moved->size = size;
    return moved + 1;
}

static void counted_free(void* user, void* pointer)
{
    (void)user;
    if (!pointer)
        return;
    block_header* block = (block_header*)pointer - 1;
    release(block->size);
    free(block);
}

static fz_alloc_context counted_allocator = {NULL, counted_malloc, counted_realloc, counted_free};

void pdftext_limit_memory(size_t bytes)
{
    memory_limit = bytes;
}

int pdftext_memory_refused(void)
{
    return atomic_exchange(&memory_refused, 0);
}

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
    job->ctx = fz_new_context(memory_limit ? &counted_allocator : NULL, NULL, FZ_STORE_DEFAULT);
    if (job->ctx) {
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
    fz_drop_output(job->ctx, job->out);
    job->out = NULL;
    fz_drop_device(job->ctx, job->device);
    job->device = NULL;
    fz_drop_stext_page(job->ctx, job->stext);
    job->stext = NULL;
    fz_drop_display_list(job->ctx, job->list);
    job->list = NULL;
    fz_drop_page(job->ctx, job->page);
    job->page = NULL;
}

// Without a map of the page tree MuPDF finds page n by walking the tree from
// its root, past every page before it: reading a document page by page cost
// the square of its page count (200,000 pages took hours). The map is made
// once, in one walk. A tree the walk cannot map (a loop) is left to the
// per-page lookup, which reports the damage on the page concerned.
// MuPDF 1.21 never releases the page objects the map holds (about half a
// kilobyte a page, until the process ends), so shorter documents, where the
// walks cost next to nothing, go without it.
static const int page_tree_map_from = 256;

static void load_page_tree(pdftext_job* job)
{
    fz_context* const ctx = job->ctx;
    pdf_document* const pdf = pdf_specifics(ctx, job->doc);
    if (!pdf || job->page_count < page_tree_map_from)
        return;
    fz_try(ctx)
    {
        pdf_load_page_tree(ctx, pdf);
        job->page_tree_loaded = 1;
    }
    fz_catch(ctx)
    {
        job->page_tree_loaded = 0;
    }
}

static void drop_page_tree(pdftext_job* job)
{
    if (job->page_tree_loaded)
        pdf_drop_page_tree(job->ctx, pdf_specifics(job->ctx, job->doc));
    job->page_tree_loaded = 0;
}

void pdftext_job_free(pdftext_job* job)
{
    if (!job)
        return;
    release_page(job);
    fz_drop_pixmap(job->ctx, job->pixmap);
    fz_drop_buffer(job->ctx, job->xmp);
    fz_free(job->ctx, job->rtl_lines);
    fz_drop_buffer(job->ctx, job->text);
    drop_page_tree(job);
    fz_drop_document(job->ctx, job->doc);
    fz_drop_context(job->ctx);
    free(job);
}

// Whether the document's encryption guards only its attachments: its
// streams and strings pass through the identity filter, so its pages need
// no password (the attachments' own filter asks for one when they are
// opened, which is never done here).
static int only_attachments_encrypted(fz_context* ctx, fz_document* doc)
{
    pdf_document* const pdf = pdf_specifics(ctx, doc);
    if (!pdf)
        return 0;
    pdf_obj* const encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Encrypt));
    return pdf_name_eq(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(StmF)), PDF_NAME(Identity))
           && pdf_name_eq(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(StrF)), PDF_NAME(Identity));
}

// Whether the empty password or one of those given opens the document.
static int authenticate(fz_context* ctx, fz_document* doc, const char* const* passwords, size_t password_count)
{
    if (fz_authenticate_password(ctx, doc, "") || only_attachments_encrypted(ctx, doc))
        return 1;
    for (size_t i = 0; i < password_count; ++i) {
        if (fz_authenticate_password(ctx, doc, passwords[i]))
            return 1;
    }
    return 0;
}

pdftext_status pdftext_job_open(pdftext_job* job, const char* path, const char* kind, const char* const* passwords,
                                size_t password_count)
{
    fz_context* const ctx = job->ctx;
    drop_page_tree(job);
    fz_drop_document(ctx, job->doc);
    job->doc = NULL;
    job->page_count = 0;
    job->redraw_fields = 0;
    job->status = PDFTEXT_CANNOT_OPEN;

    fz_try(ctx)
    {
        // By stream and kind rather than by name: the name may be a pinned
        // descriptor without an extension, from which MuPDF would guess PDF.
        job->stream = fz_open_file(ctx, path);
        job->doc = fz_open_document_with_stream(ctx, kind, job->stream);
        fz_drop_stream(ctx, job->stream);
        job->stream = NULL;
        if (fz_needs_password(ctx, job->doc) && !authenticate(ctx, job->doc, passwords, password_count)) {
            job->status = PDFTEXT_PASSWORD;
            fz_throw(ctx, FZ_ERROR_GENERIC, "needs a password");
        }
        job->copy_forbidden = !fz_has_permission(ctx, job->doc, FZ_PERMISSION_COPY);
        if (job->copy_forbidden && !job->ignore_copy_permission) {
            job->status = PDFTEXT_COPY_FORBIDDEN;
            fz_throw(ctx, FZ_ERROR_GENERIC, "copying text is not permitted");
        }

        job->status = PDFTEXT_DAMAGED;
        if (fz_is_document_reflowable(ctx, job->doc))
            fz_layout_document(ctx, job->doc, reflow_width, reflow_height, reflow_em);
        job->page_count = fz_count_pages(ctx, job->doc);
        pdf_document* const pdf = pdf_specifics(ctx, job->doc);
        const int repaired_on_opening = pdf && pdf_was_repaired(ctx, pdf);
        if (job->page_count <= 0 && pdf && !repaired_on_opening) {
            // Cross-reference sections that loop or lie hide the pages;
            // rebuilt from the objects themselves, they show.
            pdf_repair_xref(ctx, pdf);
            job->page_count = fz_count_pages(ctx, job->doc);
        }
        if (job->page_count <= 0) {
            // Repair makes an empty document of a file with no page tree left.
            if (!repaired_on_opening)
                job->status = PDFTEXT_NO_PAGES;
            fz_throw(ctx, FZ_ERROR_GENERIC, "no pages");
        }
        load_page_tree(job);
        job->redraw_fields =
            pdf && pdf_to_bool(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/AcroForm/NeedAppearances"));
        job->status = PDFTEXT_OK;
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            job->status = PDFTEXT_OUT_OF_MEMORY;
        fz_drop_stream(ctx, job->stream);
        job->stream = NULL;
        fz_drop_document(ctx, job->doc);
        job->doc = NULL;
        job->page_count = 0;
    }
    return job->status;
}

void pdftext_job_ignore_copy_permission(pdftext_job* job, int ignore)
{
    job->ignore_copy_permission = ignore;
}

int pdftext_job_copy_forbidden(const pdftext_job* job)
{
    return job->copy_forbidden;
}

int pdftext_job_page_count(const pdftext_job* job)
{
    return job->page_count;
}

// A form whose catalog asks readers to draw its fields anew (NeedAppearances)
// keeps the values only in the fields: the appearances the producer stored
// are empty or stale. Text and choice fields lose their stored appearance
// before the page is loaded, so MuPDF draws them from their values as it
// draws fields that never had one, and the text holds what a viewer shows.
static void drop_stale_field_appearances(fz_context* ctx, pdf_document* pdf, int index)
{
    pdf_obj* const annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, pdf, index), PDF_NAME(Annots));
    const int count = pdf_array_len(ctx, annots);
    for (int i = 0; i < count; ++i) {
        pdf_obj* const annot = pdf_array_get(ctx, annots, i);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget)))
            continue;
        const int type = pdf_field_type(ctx, annot);
        if (type == PDF_WIDGET_TYPE_TEXT || type == PDF_WIDGET_TYPE_COMBOBOX || type == PDF_WIDGET_TYPE_LISTBOX)
            pdf_dict_del(ctx, annot, PDF_NAME(AP));
    }
}

pdftext_status pdftext_job_extract_page(pdftext_job* job, int index)
{
    fz_context* const ctx = job->ctx;
    job->status = PDFTEXT_DAMAGED;
    job->rtl_line_count = 0;

    fz_try(ctx)
    {
        if (job->text)
            fz_clear_buffer(ctx, job->text);
        else
            job->text = fz_new_buffer(ctx, 64 * 1024);
        job->out = fz_new_output_with_buffer(ctx, job->text);
        // The page with its annotations and form fields, through a display
        // list as mutool does: the list changes how some vertical text is
        // spaced, and the output is meant to match mutool's to the byte.
        if (job->redraw_fields)
            drop_stale_field_appearances(ctx, pdf_specifics(ctx, job->doc), index);
        job->page = fz_load_page(ctx, job->doc, index);
        job->list = fz_new_display_list_from_page(ctx, job->page);
        job->stext = fz_new_stext_page(ctx, fz_bound_page(ctx, job->page));
        fz_stext_options options = {.flags = FZ_STEXT_MEDIABOX_CLIP};
        if (job->dehyphenate)
            options.flags |= FZ_STEXT_DEHYPHENATE;
        job->device = fz_new_stext_device(ctx, job->stext, &options);
        fz_run_display_list(ctx, job->list, job->device, fz_identity, fz_infinite_rect, NULL);
        fz_close_device(ctx, job->device);
        fz_print_stext_page_as_text(ctx, job->out, job->stext);
        find_rtl_lines(ctx, job);
        fz_drop_device(ctx, job->device);
        job->device = NULL;
        job->page_has_images = 0;
        job->device = new_image_finder(ctx, &job->page_has_images);
        fz_run_display_list(ctx, job->list, job->device, fz_identity, fz_infinite_rect, NULL);
        fz_close_device(ctx, job->device);
        fz_close_output(ctx, job->out);
        job->status = PDFTEXT_OK;
    }
    fz_always(ctx)
    {
        release_page(job);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            job->status = PDFTEXT_OUT_OF_MEMORY;
        fz_drop_buffer(ctx, job->text);
        job->text = NULL;
        job->rtl_line_count = 0;
    }
    return job->status;
}

const pdftext_rtl_line* pdftext_job_rtl_lines(const pdftext_job* job, size_t* count)
{
    *count = job->rtl_line_count;
    return job->rtl_lines;
}

int pdftext_job_page_has_images(const pdftext_job* job)
{
    return job->page_has_images;
}

// Depth first, bounded in depth and in count: a hostile outline may nest or
// repeat without end.
static void walk_outline(fz_context* ctx, fz_document* doc, fz_outline* item, int depth, int max_depth, int* left,
                         pdftext_outline_entry each, void* user)
{
    for (; item && *left > 0; item = item->next) {
        --*left;
        if (item->title)
            each(user, item->title, depth, fz_page_number_from_location(ctx, doc, item->page));
        if (depth + 1 < max_depth)
            walk_outline(ctx, doc, item->down, depth + 1, max_depth, left, each, user);
    }
}

int pdftext_job_outline(pdftext_job* job, pdftext_outline_entry each, void* user, int max_entries, int max_depth)
{
    fz_context* ctx = job->ctx;
    fz_outline* volatile outline = NULL;
    int ok = 1;
    int left = max_entries;
    fz_try(ctx)
    {
        outline = fz_load_outline(ctx, job->doc);
        walk_outline(ctx, job->doc, outline, 0, max_depth, &left, each, user);
    }
    fz_always(ctx)
    {
        fz_drop_outline(ctx, outline);
    }
    fz_catch(ctx)
    {
        ok = 0;
    }
    return ok;
}

const char* pdftext_job_text(const pdftext_job* job, size_t* length)
{
    unsigned char* data = NULL;
    *length = job->text ? fz_buffer_storage(job->ctx, job->text, &data) : 0;
    return (const char*)data;
}

// Scale from PDF points to pixels: `resolution` dpi unless the picture would
// outgrow the limits above.
static float render_zoom(fz_rect bounds, int resolution)
{
    const double width = bounds.x1 - bounds.x0;
    const double height = bounds.y1 - bounds.y0;
    double zoom = resolution / 72.0;
    if (width * height * zoom * zoom > max_render_pixels)
        zoom = sqrt(max_render_pixels / (width * height));
    if (fmax(width, height) * zoom > max_render_side)
        zoom = max_render_side / fmax(width, height);
    return (float)zoom;
}

pdftext_status pdftext_job_render_page(pdftext_job* job, int index, int resolution, pdftext_gray_image* image)
{
    fz_context* const ctx = job->ctx;
    memset(image, 0, sizeof *image);
    fz_drop_pixmap(ctx, job->pixmap);
    job->pixmap = NULL;
    job->status = PDFTEXT_DAMAGED;

    fz_try(ctx)
    {
        job->page = fz_load_page(ctx, job->doc, index);
        const fz_rect bounds = fz_bound_page(ctx, job->page);
        if (!fz_is_empty_rect(bounds)) {
            const float zoom = render_zoom(bounds, resolution);
            // Without alpha the page is drawn on white, as it would be printed.
            job->pixmap = fz_new_pixmap_from_page(ctx, job->page, fz_scale(zoom, zoom), fz_device_gray(ctx), 0);
            image->width = fz_pixmap_width(ctx, job->pixmap);
            image->height = fz_pixmap_height(ctx, job->pixmap);
            image->stride = (int)fz_pixmap_stride(ctx, job->pixmap);
            image->resolution = (int)lround(zoom * 72.0);
            image->samples = fz_pixmap_samples(ctx, job->pixmap);
        }
        job->status = PDFTEXT_OK;
    }
    fz_always(ctx)
    {
        release_page(job);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            job->status = PDFTEXT_OUT_OF_MEMORY;
        fz_drop_pixmap(ctx, job->pixmap);
        job->pixmap = NULL;
        memset(image, 0, sizeof *image);
    }
    return job->status;
}

int pdftext_job_info(pdftext_job* job, const char* key, char* buffer, int size)
{
    fz_context* const ctx = job->ctx;
    char name[64];
    volatile int length = -1;
    if (!job->doc || size <= 0 || strlen(key) + 6 > sizeof name)
        return -1;
    strcpy(name, "info:");
    strcat(name, key);
    fz_try(ctx)
    {
        pdf_document* const pdf = pdf_specifics(ctx, job->doc);
        if (strcmp(key, "Lang") == 0) {
            // The language is the catalog's, not the Info dictionary's.
            pdf_obj* const lang = pdf ? pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Lang") : NULL;
            if (pdf_is_string(ctx, lang)) {
                fz_strlcpy(buffer, pdf_to_text_string(ctx, lang), (size_t)size);
                length = 1;
            }
        } else {
            length = fz_lookup_metadata(ctx, job->doc, name, buffer, size);
        }
    }
    fz_catch(ctx)
    {
        length = -1;
    }
    // MuPDF gives the size the whole value needs; the buffer holds a prefix.
    if (length > 0)
        length = (int)strlen(buffer);
    return length;
}

const unsigned char* pdftext_job_xmp(pdftext_job* job, size_t max_length, size_t* length)
{
    fz_context* const ctx = job->ctx;
    pdf_document* const pdf = job->doc ? pdf_specifics(ctx, job->doc) : NULL;
    unsigned char* data = NULL;
    *length = 0;
    if (!pdf)
        return NULL;
    fz_drop_buffer(ctx, job->xmp);
    job->xmp = NULL;
    fz_try(ctx)
    {
        pdf_obj* const stream = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Metadata");
        if (pdf_is_stream(ctx, stream))
            job->xmp = pdf_load_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, job->xmp);
        job->xmp = NULL;
    }
    if (!job->xmp)
        return NULL;
    *length = fz_buffer_storage(ctx, job->xmp, &data);
    if (*length > max_length) {
        *length = 0;
        return NULL;
    }
    return data;
}

void pdftext_job_join_hyphens(pdftext_job* job, int join)
{
    job->dehyphenate = join;
}

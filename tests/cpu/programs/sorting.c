/* Sorting and searching over arrays of longs, words and records: scaled
   index addressing, signed and unsigned compares, recursion. */
#include "results.h"

struct Record {
    int32_t key;
    int16_t group;
    uint8_t tag;
    char name[9];
};

static int32_t longs[500];
static int16_t words[400];
static struct Record records[120];
static uint32_t state = 2463534242u;

/* Zero would map to itself for good, so state must start nonzero. */
static uint32_t xorshift(void)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

static void quicksort(int32_t *a, int lo, int hi)
{
    while (lo < hi) {
        /* The pivot is copied by value because the swaps may move its element. */
        int32_t pivot = a[lo + (hi - lo) / 2];
        int i = lo, j = hi;
        /* Both scans stop at values equal to the pivot, which keeps them inside the range.
           Afterwards j < i, lo..j holds nothing above the pivot and i..hi nothing below it. */
        while (i <= j) {
            while (a[i] < pivot) i++;
            while (a[j] > pivot) j--;
            if (i <= j) {
                int32_t t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
        /* Recursing into the shorter part and looping on the longer keeps the depth logarithmic
           even when the pivots split badly. */
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

static void insertionSort(int16_t *a, int n)
{
    for (int i = 1; i < n; i++) {
        int16_t v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            j--;
        }
        a[j + 1] = v;
    }
}

/* Keys compare as unsigned, so within a group 0..24 come before -25..-1. main gives each record
   its own tag, so no two tie and shellSort, which is not stable, can end in just one order. */
static int before(const struct Record *x, const struct Record *y)
{
    if (x->group != y->group) return x->group < y->group;
    if (x->key != y->key) return (uint32_t)x->key < (uint32_t)y->key;
    return x->tag < y->tag;
}

static void shellSort(struct Record *r, int n)
{
    /* The closing gap of 1 is a plain insertion sort, and that pass is what guarantees the order. */
    static const int gaps[] = {57, 23, 10, 4, 1};
    for (int g = 0; g < 5; g++) {
        int gap = gaps[g];
        for (int i = gap; i < n; i++) {
            struct Record t = r[i];
            int j = i;
            while (j >= gap && before(&t, &r[j - gap])) {
                r[j] = r[j - gap];
                j -= gap;
            }
            r[j] = t;
        }
    }
}

/* The array must be sorted ascending. With duplicates the index may be that of any of them, and n
   of zero gives -1. */
static int search(const int32_t *a, int n, int32_t key)
{
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        int mid = (lo + hi) >> 1;
        if (a[mid] == key) return mid;
        if (a[mid] < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

int main(void)
{
    for (int i = 0; i < 500; i++) longs[i] = (int32_t)xorshift() >> (i % 9);
    for (int i = 0; i < 400; i++) words[i] = (int16_t)xorshift();
    for (int i = 0; i < 120; i++) {
        uint32_t v = xorshift();
        records[i].key = (int32_t)(v % 50) - 25;
        records[i].group = (int16_t)((v >> 8) % 7) - 3;
        records[i].tag = (uint8_t)i;
        for (int k = 0; k < 8; k++) records[i].name[k] = (char)('a' + (v >> (k * 3)) % 26);
        records[i].name[8] = 0;
    }
    quicksort(longs, 0, 499);
    insertionSort(words, 400);
    shellSort(records, 120);

    uint32_t check = 0;
    for (int i = 0; i < 500; i++) {
        emit32((uint32_t)longs[i]);
        check = check * 33u + (uint32_t)longs[i];
    }
    for (int i = 0; i < 400; i++) emit16((uint16_t)words[i]);
    for (int i = 0; i < 120; i++) {
        emit8(records[i].tag);
        emit16((uint16_t)records[i].group);
        emit32((uint32_t)records[i].key);
        emit8((uint8_t)records[i].name[i % 8]);
    }
    int found = 0;
    /* Indices 0, 3, ... 498 make 167 searches that each hit, so found ends at 167, plus 1000
       should 0x7FFFFFFF be present. */
    for (int i = 0; i < 500; i += 3) found += search(longs, 500, longs[i]) >= 0;
    found += search(longs, 500, 0x7FFFFFFF) >= 0 ? 1000 : 0;
    emit32((uint32_t)found);
    emit32(check);
    return found;
}

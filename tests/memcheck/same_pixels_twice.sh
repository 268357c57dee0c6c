#!/usr/bin/env bash
# Decodes every sample and every file given twice, with other contents left where the decoders
# allocate: the stack painted under each decode, and every heap allocation filled by glibc with a
# byte of its own (the per-thread cache off, so that no allocation escapes the filling). A pixel
# that some decoder never wrote comes out different; every line must be the same.
#   same_pixels_twice.sh PICTURE_DIGESTS FILE_OR_FOLDER...
set -u
digests=${1:?picture_digests}
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for byte in 85 170; do
    GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=$byte \
        timeout 300 "$digests" --paint "$byte" --samples "$@" >"$out/$byte" 2>"$out/$byte.err" ||
        { cat "$out/$byte.err" >&2; echo "FAIL: picture_digests with $byte left in memory" >&2; exit 1; }
done
if ! diff "$out/85" "$out/170"; then
    echo "FAIL: the pictures above came out different with other contents left in memory" >&2
    exit 1
fi
echo "the same in $(wc -l <"$out/85") decodes"

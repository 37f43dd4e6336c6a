#!/bin/sh
# The layering check on small fixture trees, against the project's own
# table: each case writes a few files, runs the check and compares its exit
# code and, for a refusal, the line it names.
#
#   check_layering_test.sh CHECKER TABLE
set -u
checker=$1
table=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# case NAME EXPECTED-EXIT EXPECTED-LINE FILE=INCLUDE...: a tree in which
# each FILE holds `#include "INCLUDE"` (and each INCLUDE exists).
case_() {
  name=$1 want=$2 line=$3
  shift 3
  tree=$work/$name
  mkdir -p "$tree"
  for pair in "$@"; do
    file=${pair%%=*} inc=${pair#*=}
    mkdir -p "$tree/$(dirname "$file")" "$tree/$(dirname "$inc")"
    printf '#include "%s"\n' "$inc" >> "$tree/$file"
    touch "$tree/$inc"
  done
  out=$("$checker" --table "$table" "$tree" 2>&1)
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL $name: exit $got, expected $want"
    echo "$out" | sed 's/^/  /'
    failed=1
  elif [ -n "$line" ] && ! printf '%s\n' "$out" | grep -qxF "$line"; then
    echo "FAIL $name: no line \"$line\" in"
    echo "$out" | sed 's/^/  /'
    failed=1
  else
    echo "ok   $name"
  fi
}

case_ data_includes_windowing 1 \
  'data/cache/cache.cpp:1: data may not include windowing: #include "windowing/app/fatal_message.h"' \
  data/cache/cache.cpp=windowing/app/fatal_message.h
case_ data_includes_core_and_platform 0 '' \
  data/cache/cache.cpp=core/log/log.h data/cache/cache.h=platform/win/window_api.h
# No closure: layout sits on windowing, but data may not reach it.
case_ data_includes_layout 1 \
  'data/jobs/jobs.h:1: data may not include layout: #include "layout/web/page.h"' \
  data/jobs/jobs.h=layout/web/page.h
case_ book_includes_box_records 0 '' \
  documents/book/book.h=windowing/boxes/box.h documents/book/cover.cpp=layout/bcf/lookup.h
case_ book_includes_the_ui_proxy 1 \
  'documents/book/book.cpp:1: documents may include only windowing/boxes of windowing: #include "windowing/uiproxy/uiproxy.h"' \
  documents/book/book.cpp=windowing/uiproxy/uiproxy.h
case_ pager_includes_the_ui_proxy 0 '' \
  documents/pager/pager.cpp=windowing/uiproxy/uiproxy.h documents/pager/pager.h=layout/web/page.h
case_ shell_includes_reading 1 \
  'shell/frames/frame.cpp:1: shell may not include reading: #include "reading/frames/view.h"' \
  shell/frames/frame.cpp=reading/frames/view.h
case_ tests_include_fixtures_and_server 0 '' \
  data/cache/tests/cache_test.cpp=tests/fixtures/temp_dir.h \
  data/cache/tests/cache_fixture.h=server/testing/server_process.h
case_ code_includes_server 1 \
  'data/cache/cache.cpp:1: data may not include server: #include "server/testing/server_process.h"' \
  data/cache/cache.cpp=server/testing/server_process.h
case_ unlisted_folder 1 \
  'widgets/button.cpp: folder widgets is not in '"$table" \
  widgets/button.cpp=core/log/log.h

# The picture helper's client lies below the rest of the platform.
case_ pictures_include_their_own 0 '' \
  platform/pictures/helper.cpp=platform/pictures/wire.h \
  platform/image/outside.cpp=platform/pictures/helper.h \
  platform/html/pictures/raster.cpp=platform/pictures/helper.h
case_ pictures_include_the_page_host 1 \
  'platform/pictures/helper.cpp:1: platform/pictures may include only platform/pictures of platform: #include "platform/html/common/warnings.h"' \
  platform/pictures/helper.cpp=platform/html/common/warnings.h
case_ pictures_tests_include_the_platform 0 '' \
  platform/pictures/tests/helper_test.cpp=platform/image/image.h

# The rooms of the page host: code includes its own room and those below.
case_ room_includes_rooms_below 0 '' \
  platform/html/layout/boxes.cpp=platform/html/text/fonts.h \
  platform/html/layout/fonts.cpp=platform/html/common/scan.h
case_ room_includes_a_room_above 1 \
  'platform/html/pictures/svg.cpp:1: platform/html/pictures may not include platform/html/document, a room above it: #include "platform/html/document/page.h"' \
  platform/html/pictures/svg.cpp=platform/html/document/page.h
case_ room_tests_include_any_room 0 '' \
  platform/html/text/tests/fonts_test.cpp=platform/html/document/page.h \
  platform/html/text/tests/fonts_test.cpp=platform/html/tests/pixels.h
case_ code_outside_the_rooms 1 \
  'platform/html/extra.cpp: platform/html/extra.cpp is in none of the rooms of platform/html' \
  platform/html/extra.cpp=platform/html/common/scan.h
case_ rest_of_platform_includes_any_room 0 '' \
  platform/image/image.cpp=platform/html/pictures/svg.h
# Circles between units (a source and its header) of the rooms, also
# through a header without a source; a front and its internals are none.
case_ two_units_include_each_other 1 \
  'include circle: platform/html/pictures/a -> platform/html/pictures/b -> platform/html/pictures/a' \
  platform/html/pictures/a.cpp=platform/html/pictures/b.h \
  platform/html/pictures/b.cpp=platform/html/pictures/a.h
case_ a_circle_through_a_header_without_source 1 \
  'include circle: platform/html/document/ahead -> platform/html/document/front -> platform/html/document/ahead' \
  platform/html/document/front.cpp=platform/html/document/ahead.h \
  platform/html/document/ahead.cpp=platform/html/document/internals.h \
  platform/html/document/internals.h=platform/html/document/front.h
case_ front_and_internals_are_no_circle 0 '' \
  platform/html/document/front.cpp=platform/html/document/internals.h \
  platform/html/document/internals.h=platform/html/document/front.h \
  platform/html/document/input.cpp=platform/html/document/internals.h

exit $failed

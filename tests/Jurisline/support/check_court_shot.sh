#!/usr/bin/env bash
# Checks that a screenshot shows the court stand-in's start page: the page's navy header and its
# gold rule (tests/support/court/web/court.css) cover a share of the screen.
# Usage: check_court_shot.sh PNG
set -euo pipefail
shot=$1
[ -s "$shot" ] || { echo "no screenshot $shot" >&2; exit 1; }
share() {
  convert "$shot" -alpha off -fuzz 4% -fill black +opaque "$1" -fill white -opaque "$1" -format "%[fx:mean]" info:
}
navy=$(share "#0f2744")
gold=$(share "#c9a227")
echo "navy $navy, gold $gold of the screen"
awk -v n="$navy" -v g="$gold" 'BEGIN { exit !(n >= 0.01 && g >= 0.0005) }' ||
  { echo "the screenshot does not show the court's page" >&2; exit 1; }

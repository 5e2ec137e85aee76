// Presets of the start page; scripts/run.sh writes its own beside the page it installs.
window.JURISLINE_DEFAULTS = {};

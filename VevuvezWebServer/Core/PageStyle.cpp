// The fixed part of the one stylesheet of every page, after the palette that pageCSS writes.

namespace vevuvez::web::detail {

// A const at namespace scope is private to its source file unless first declared extern, so
// without this line pageCSS could not link to the text. The rules below rely on variables they
// don't define themselves: --accent, --on-accent, --good, --warn, --bad and --info come only from
// the palette pageCSS writes in front, and keep the same value in light and dark. Renaming one
// means changing both places.
extern const char* const pageStyleRest;

// The css delimiter lets quotes and brackets stand unescaped; the text itself must not contain the
// closing sequence. The dark :root rule overrides the palette only by coming later, while the
// data-theme rules win by being more specific, whatever the system prefers. The dark values stand
// here twice and the light ones repeat pageCSS, so each pair has to change together. Up to 760px
// the links are hidden until .navtoggle is checked; the "~" needs that box to be an earlier
// sibling of .links. Movement sits inside the reduced-motion query, so browsers asking for less
// get none.
const char* const pageStyleRest = R"css(@media (prefers-color-scheme: dark) {
  :root { --bg: #1c1c1f; --card: #2a2a2e; --text: #f1f1f4; --muted: #a0a0aa; --line: #3b3b42; --field: #1f1f23; }
}
:root[data-theme="dark"] { color-scheme: dark; --bg: #1c1c1f; --card: #2a2a2e; --text: #f1f1f4; --muted: #a0a0aa; --line: #3b3b42; --field: #1f1f23; }
:root[data-theme="light"] { color-scheme: light; --bg: #f4f4f6; --card: #fff; --text: #1b1b1f; --muted: #5d5d66; --line: #dcdce2; --field: #fff; }
*, *::before, *::after { box-sizing: border-box; }
html, body { margin: 0; padding: 0; }
body { font: 15px/1.45 -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif; background: var(--bg); color: var(--text); }
a { color: var(--accent); }
img { max-width: 100%; }
.layout { display: flex; align-items: stretch; min-height: 100vh; }
nav.side { position: sticky; top: 0; height: 100vh; width: 220px; flex: 0 0 220px; overflow-y: auto; background: var(--card); border-right: 1px solid var(--line); padding: 18px 12px; display: flex; flex-direction: column; gap: 2px; }
nav.side .brand { font-size: 17px; font-weight: 700; padding: 4px 12px 0; }
nav.side .sub { font-size: 12px; color: var(--muted); padding: 0 12px 12px; }
nav.side a { display: flex; align-items: center; justify-content: space-between; gap: 8px; padding: 8px 12px; border-radius: 8px; color: var(--text); text-decoration: none; }
nav.side a:hover { background: color-mix(in srgb, var(--accent) 12%, transparent); }
nav.side a.on { background: var(--accent); color: var(--on-accent); }
nav.side a .badge { opacity: 0.75; font-size: 12px; font-weight: 600; }
nav.side .head { display: flex; flex-direction: column; }
nav.side .links { display: flex; flex-flow: row wrap; gap: 2px; }
nav.side .links > * { flex: 1 0 100%; }
nav.side .spacer { height: 1px; background: var(--line); margin: 10px 4px; }
nav.side .links > a[href^="/appearance"] { flex: 1 0 0; justify-content: center; padding: 6px 4px; font-size: 13px; }
nav.side .links > a[href^="/appearance"].on { background: color-mix(in srgb, var(--accent) 18%, transparent); color: var(--text); font-weight: 600; }
nav.subnav { width: 190px; flex: 0 0 190px; overflow-y: auto; background: color-mix(in srgb, var(--card) 60%, var(--bg)); border-right: 1px solid var(--line); padding: 18px 10px; display: flex; flex-direction: column; gap: 2px; }
nav.subnav a { display: block; padding: 7px 10px; border-radius: 8px; color: var(--text); text-decoration: none; font-size: 14px; }
nav.subnav a:hover { background: color-mix(in srgb, var(--accent) 12%, transparent); }
nav.subnav a.on { background: var(--accent); color: var(--on-accent); }
main { flex: 1 1 auto; min-width: 0; padding: 26px 32px; }
main h1 { font-size: 26px; margin: 0 0 18px; }
main h2 { font-size: 17px; margin: 0 0 12px; }
.card { width: 100%; background: var(--card); border: 1px solid var(--line); border-radius: 12px; padding: 18px 22px; margin-bottom: 16px; }
.row { display: flex; flex-wrap: wrap; gap: 10px; align-items: flex-end; }
.row > * { flex: 1 1 auto; }
label { display: block; font-size: 13px; color: var(--muted); margin-bottom: 4px; }
input[type=text], input[type=search], input[type=password], input[type=number], input[type=email], input[type=url], select, textarea {
  width: 100%; font: inherit; color: var(--text); background: var(--field); border: 1px solid var(--line); border-radius: 8px; padding: 8px 12px;
}
input[type=text], input[type=search], input[type=password], input[type=number], input[type=email], input[type=url], select { height: 42px; }
textarea { min-height: 90px; resize: vertical; }
input:focus, select:focus, textarea:focus, button:focus-visible, .button:focus-visible { outline: 2px solid var(--accent); outline-offset: 1px; }
button, .button {
  display: inline-flex; align-items: center; justify-content: center; gap: 6px; height: 42px; padding: 0 18px; border: 0; border-radius: 8px;
  font: inherit; font-weight: 700; background: var(--accent); color: var(--on-accent); text-decoration: none; cursor: pointer; white-space: nowrap;
}
button.plain, .button.plain { background: color-mix(in srgb, var(--text) 10%, transparent); color: var(--text); }
button.danger { background: var(--bad); color: #fff; }
button.small { height: auto; padding: 5px 10px; font-size: 13px; }
button:disabled { opacity: 0.5; cursor: default; }
table { width: 100%; border-collapse: collapse; }
th, td { text-align: left; padding: 9px 8px; border-bottom: 1px solid var(--line); vertical-align: middle; }
th { font-size: 12px; text-transform: uppercase; letter-spacing: 0.04em; color: var(--muted); font-weight: 600; }
.muted { color: var(--muted); }
.pill { display: inline-block; padding: 2px 9px; border-radius: 999px; font-size: 12px; font-weight: 700; color: #fff; background: var(--muted); white-space: nowrap; }
.pill.good { background: var(--good); }
.pill.warn { background: var(--warn); }
.pill.bad { background: var(--bad); }
.pill.info { background: var(--info); }
.flash { background: color-mix(in srgb, var(--accent) 16%, var(--card)); border: 1px solid color-mix(in srgb, var(--accent) 40%, transparent); border-radius: 10px; padding: 12px 16px; margin-bottom: 16px; }
.flash.error { background: color-mix(in srgb, var(--bad) 16%, var(--card)); border-color: color-mix(in srgb, var(--bad) 40%, transparent); }
.tabs { display: inline-flex; gap: 2px; padding: 3px; border-radius: 10px; background: color-mix(in srgb, var(--text) 8%, transparent); margin-bottom: 16px; }
.tabs a { padding: 6px 14px; border-radius: 8px; color: var(--text); text-decoration: none; font-size: 14px; }
.tabs a.on { background: var(--accent); color: var(--on-accent); }
.who { display: flex; align-items: center; gap: 14px; }
.who .photo, .who .initials { width: 56px; height: 56px; border-radius: 50%; object-fit: cover; flex: none; }
.who .initials { display: flex; align-items: center; justify-content: center; font-weight: 700; font-size: 20px; background: color-mix(in srgb, var(--accent) 20%, var(--card)); }
.deskbook { display: flex; align-items: center; gap: 12px; }
.deskbook .cover { width: 48px; height: 68px; }
.grid2 { display: grid; grid-template-columns: 1fr; gap: 12px; }
.cover { width: 46px; height: 66px; border-radius: 4px; object-fit: cover; flex: none; background: var(--line); }
.cover.big { width: 140px; height: 200px; border-radius: 8px; }
.cover.gen { display: flex; flex-direction: column; justify-content: space-between; overflow: hidden; padding: 5px; color: #fff; background: linear-gradient(160deg, var(--accent), color-mix(in srgb, var(--accent) 55%, #000)); font-size: 8px; line-height: 1.15; }
.cover.gen .gt { font-weight: 700; }
.cover.gen .ga { opacity: 0.85; }
.cover.big.gen { padding: 12px; font-size: 15px; }
.navtoggle { position: absolute; opacity: 0; width: 1px; height: 1px; overflow: hidden; pointer-events: none; }
.burger { display: none; }
@keyframes lv-rise { from { opacity: 0; transform: translateY(10px); } to { opacity: 1; transform: none; } }
@keyframes lv-drop { from { opacity: 0; transform: translateY(-12px); } to { opacity: 1; transform: none; } }
@keyframes lv-pop { 0% { transform: scale(0.6); } 70% { transform: scale(1.12); } 100% { transform: scale(1); } }
@media (prefers-reduced-motion: no-preference) {
  button, .button { transition: filter 0.15s ease, transform 0.1s ease; }
  button:hover, .button:hover { filter: brightness(1.08); }
  button:active, .button:active { transform: scale(0.95); }
  nav.side a { transition: transform 0.15s ease, background 0.15s ease; }
  nav.side a:hover { transform: translateX(3px); }
  .card, main h1 { animation: lv-rise 0.4s ease both; }
  .flash { animation: lv-drop 0.35s ease both; }
  .pill { animation: lv-pop 0.35s ease both; }
  tbody tr { transition: background 0.15s ease; }
  tbody tr:hover { background: color-mix(in srgb, var(--accent) 7%, transparent); }
}
@media (max-width: 760px) {
  .layout { flex-direction: column; }
  main { padding: 18px 16px; }
  nav.side { position: sticky; top: 0; z-index: 10; width: 100%; height: auto; flex: none; flex-direction: row; flex-wrap: wrap; align-items: center; border-right: 0; border-bottom: 1px solid var(--line); padding: 10px 12px; }
  nav.side .sub { display: none; }
  nav.side .head { flex-direction: row; align-items: center; width: 100%; }
  nav.side .brand { flex: 1; padding: 0; }
  .burger { display: inline-flex; align-items: center; justify-content: center; width: 42px; height: 42px; border-radius: 8px; cursor: pointer; font-size: 22px; margin: 0; color: var(--text); }
  nav.side .links { display: none; width: 100%; }
  .navtoggle:checked ~ .links { display: flex; }
  nav.subnav { width: 100%; flex: none; flex-direction: row; overflow-x: auto; white-space: nowrap; border-right: 0; border-bottom: 1px solid var(--line); padding: 8px 10px; }
  nav.subnav a { flex: none; }
}
)css";

}  // namespace vevuvez::web::detail

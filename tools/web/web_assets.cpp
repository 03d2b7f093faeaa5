#include "web_assets.h"

namespace korvu {

// Follows the boards over the event stream /events: each event carries the
// cards as the server drew them, escaped there, and replaces them whole. The
// browser reconnects by itself after a dropped stream; when it gives up (the
// server refused or was gone), the script starts a new stream a second later.
const char PageScript[] = R"js('use strict';
(function () {
  const cards = document.getElementById('printers');
  const live = document.getElementById('live');
  let source = null;

  function show(text, kind) {
    live.textContent = text;
    live.className = kind;
  }

  function connect() {
    source = new EventSource('/events');
    source.addEventListener('open', () => show('live', 'live'));
    source.addEventListener('board', (event) => {
      const update = JSON.parse(event.data);
      cards.innerHTML = update.html;
      document.body.dataset.version = String(update.version);
      show('live', 'live');
    });
    source.addEventListener('error', () => {
      show('reconnecting', 'down');
      if (source.readyState === EventSource.CLOSED) {
        source.close();
        setTimeout(connect, 1000);
      }
    });
  }

  connect();
})();
)js";

// One column on a phone, as many 26rem cards as fit on a wall display. A
// user or file name takes a quarter of its table at most, cut with an
// ellipsis (max-width 0 lets the cell shrink below its text), so a long one
// never pushes the figures out of the card.
const char PageStyle[] = R"css(:root {
  color-scheme: light;
  --ink: #1b1f24; --muted: #5b6470; --line: #d5d9de; --card: #ffffff; --back: #eef1f4;
  --ok: #1f7a3d; --low: #b26a00; --out: #b3261e;
  font-family: "DejaVu Sans", system-ui, sans-serif; color: var(--ink); background: var(--back);
}
* { box-sizing: border-box; }
body { margin: 0; padding: 1rem; }
header.top { display: flex; align-items: baseline; gap: 1rem; flex-wrap: wrap; }
h1 { font-size: 1.6rem; margin: 0 0 .5rem; }
#live { font-size: .9rem; padding: .1rem .5rem; border-radius: .8rem; background: var(--line); }
#live.live { background: #d8f0df; color: var(--ok); }
#live.down { background: #f8dcda; color: var(--out); }
.room { display: flex; flex-wrap: wrap; gap: .5rem 1.5rem; margin: 0 0 1rem; font-size: 1.1rem; }
.room .short { color: var(--out); font-weight: bold; }
.cards { display: grid; gap: 1rem; grid-template-columns: repeat(auto-fill, minmax(min(100%, 36rem), 1fr)); }
.card { background: var(--card); border: 1px solid var(--line); border-radius: .6rem; padding: .8rem 1rem; min-width: 0; }
.card.stale { border: 3px solid var(--out); }
.card.stopped .state, .not-running { color: var(--out); }
.not-running { margin: .4rem 0; overflow-wrap: anywhere; }
.card header { display: flex; justify-content: space-between; align-items: baseline; gap: .5rem; }
.card h2 { margin: 0; font-size: 1.4rem; overflow-wrap: anywhere; }
.state { font-weight: bold; text-transform: uppercase; letter-spacing: .05em; }
.problem { color: var(--out); margin: .4rem 0; overflow-wrap: anywhere; }
.gauge { display: grid; grid-template-columns: 3.5rem minmax(3rem, 1fr) auto auto; align-items: center; gap: .5rem; margin: .4rem 0; }
.gauge meter { width: 100%; height: 1.2rem; }
.gauge .amount { font-variant-numeric: tabular-nums; white-space: nowrap; }
.gauge .mark { color: #fff; border-radius: .3rem; padding: 0 .3rem; text-align: center; }
.gauge.low .mark { background: var(--low); }
.gauge.out .mark { background: var(--out); }
.headroom { display: grid; grid-template-columns: auto 1fr; gap: .2rem .8rem; margin: .6rem 0; }
.headroom dt { color: var(--muted); }
.headroom dd { margin: 0; }
.headroom small { display: block; color: var(--muted); }
.headroom dd.refusal small { display: inline; }
.headroom .file { font-family: "DejaVu Sans Mono", monospace; overflow-wrap: anywhere; }
.headroom dd.refilling b { white-space: nowrap; }
.queue-title { font-weight: bold; margin: .6rem 0 .3rem; }
.queue-wrap { overflow-x: auto; }
.queue { width: 100%; border-collapse: collapse; font-variant-numeric: tabular-nums; }
.queue th, .queue td { padding: .2rem .4rem; border-bottom: 1px solid var(--line); text-align: right; white-space: nowrap; }
.queue th:nth-child(2), .queue td.user, .queue th.file, .queue td.file, .queue .outcome { text-align: left; }
.queue.last th:first-child { text-align: left; }
.queue td.user, .queue td.file { white-space: pre; overflow: hidden; text-overflow: ellipsis; max-width: 0; width: 25%; }
.last h3 { font-size: 1rem; margin: .6rem 0 .2rem; color: var(--muted); }
.queue tr.ended { color: var(--muted); }
.queue progress { width: 6rem; }
.queue-empty { color: var(--muted); }
.message h3 { font-size: 1rem; margin: .6rem 0 .2rem; color: var(--muted); }
.message pre { margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; font-family: "DejaVu Sans Mono", monospace; background: var(--back); padding: .4rem; border-radius: .3rem; }
.card footer { margin-top: .6rem; color: var(--muted); font-size: .9rem; }
@media (max-width: 600px) {
  body { padding: .5rem; }
  .card { padding: .7rem .6rem; }
  .queue { font-size: .85rem; }
  .queue th, .queue td { padding: .2rem .15rem; }
  .queue progress { width: 2.5rem; }
}
@media (min-width: 1600px) { :root { font-size: 18px; } }
)css";

// A printer with a sheet coming out, in the page's colours.
const char PageIcon[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">
<rect x="9" y="3" width="14" height="9" fill="#ffffff" stroke="#1b1f24" stroke-width="2"/>
<rect x="3" y="11" width="26" height="12" rx="2" fill="#1f7a3d"/>
<rect x="9" y="19" width="14" height="10" fill="#ffffff" stroke="#1b1f24" stroke-width="2"/>
<circle cx="25" cy="15" r="1.5" fill="#ffffff"/>
</svg>
)svg";

}  // namespace korvu

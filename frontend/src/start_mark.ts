// The start-up benchmark's mark: the window's time until the tools screen
// has painted its tool cards. Only a window run for the benchmark offers the
// message handler "qorvaneStartMark"; everywhere else this does nothing.
//
// The second animation frame after the cards were committed runs once the
// frame that shows them has been painted, so the mark stands for "painted",
// not merely "rendered into the DOM".

let marked = false;

export function markToolsPainted(): void {
  if (marked) return;
  const channel = window.webkit?.messageHandlers?.qorvaneStartMark;
  if (!channel) return;
  marked = true;
  requestAnimationFrame(() => requestAnimationFrame(() => channel.postMessage('tools-painted')));
}

// A relay or proxy may answer a failure with a whole HTML page (a 502 from
// the web server in front of it). The page shows such a text as its leading
// status line and the page's title (or its first words); the full text
// stays available for the details view and the diagnostic copy.

const htmlMarker = /<\s*(!doctype\s+html|html[\s>]|head[\s>]|body[\s>]|title[\s>])/i;

export function looksLikeHTML(text: string): boolean {
  return htmlMarker.test(text);
}

function decodeEntities(text: string): string {
  return text
    .replace(/&nbsp;/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&');
}

function squeeze(text: string): string {
  return decodeEntities(text).replace(/\s+/g, ' ').trim();
}

const firstWordsLimit = 120;

// The short form of an error text; a text without markup comes back as it is.
export function shortErrorText(text: string): string {
  if (!looksLikeHTML(text)) return text;
  const start = text.search(htmlMarker);
  const lead = text.slice(0, start).replace(/[\s:：]+$/, '').trim();
  const markup = text.slice(start);
  const title = markup.match(/<title[^>]*>([\s\S]*?)<\/title>/i);
  let gist = title ? squeeze(title[1]) : '';
  if (!gist) {
    const body = markup
      .replace(/<(script|style|head)[\s\S]*?<\/\1>/gi, ' ')
      .replace(/<[^>]*>/g, ' ');
    gist = squeeze(body);
    if (gist.length > firstWordsLimit) gist = gist.slice(0, firstWordsLimit) + '…';
  }
  if (lead && gist) return `${lead}：${gist}`;
  return lead || gist || '服务返回了一个网页而不是数据';
}

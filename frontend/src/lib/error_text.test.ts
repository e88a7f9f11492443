import { describe, expect, it } from 'vitest';
import { shortErrorText } from './error_text';

const nginx502 =
  '请求失败 (HTTP 502): <html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n';

describe('error texts that are web pages', () => {
  it('keeps the status line and the page title', () => {
    expect(shortErrorText(nginx502)).toBe('请求失败 (HTTP 502)：502 Bad Gateway');
  });

  it('takes the first words when the page has no title', () => {
    const page = '请求失败 (HTTP 503): <!DOCTYPE html><html><body><style>p{}</style><p>Service &amp; site   down</p></body></html>';
    expect(shortErrorText(page)).toBe('请求失败 (HTTP 503)：Service & site down');
  });

  it('cuts long first words', () => {
    const page = '<html><body>' + 'x'.repeat(300) + '</body></html>';
    expect(shortErrorText(page)).toBe('x'.repeat(120) + '…');
  });

  it.each(['API Key 无效或已被禁用', 'a < b and c > d', ''])('leaves %j as it is', (text) => {
    expect(shortErrorText(text)).toBe(text);
  });
});

// Writes the page's build output as C++ data, so the executable carries the
// page and reads nothing from disk at run time.
//
//   node embed_dist.mjs <dist folder> <output .inc file>
//
// The output defines qv::page_data::kEntries, one qv::EmbeddedFile
// (src/app/embedded_page.h) per file: its path relative to the folder
// ("index.html", "assets/..."), its MIME type and its bytes. The file is only rewritten when its content changes, so an
// unchanged page does not recompile.
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { extname, join, relative, sep } from 'node:path';

const [, , distDir, outFile] = process.argv;
if (!distDir || !outFile) {
  console.error('usage: node embed_dist.mjs <dist folder> <output file>');
  process.exit(2);
}

const mimeTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

function listFiles(dir) {
  const found = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found.push(...listFiles(path));
    else found.push(path);
  }
  return found;
}

// One C++ string literal per 96 bytes. Printable ASCII stays readable; every
// other byte is a three-digit octal escape, which can never swallow the
// character after it.
function literal(bytes) {
  const lines = [];
  for (let start = 0; start < bytes.length; start += 96) {
    let line = '';
    for (const byte of bytes.subarray(start, start + 96)) {
      if (byte === 0x22) line += '\\"';
      else if (byte === 0x5c) line += '\\\\';
      else if (byte === 0x3f) line += '\\077'; // keeps "??x" from ever reading as a trigraph
      else if (byte >= 0x20 && byte < 0x7f) line += String.fromCharCode(byte);
      else line += '\\' + byte.toString(8).padStart(3, '0');
    }
    lines.push(`    "${line}"`);
  }
  return lines.length ? lines.join('\n') : '    ""';
}

const files = listFiles(distDir).map((path) => ({
  path: relative(distDir, path).split(sep).join('/'),
  bytes: readFileSync(path),
}));
if (!files.some((file) => file.path === 'index.html')) {
  console.error(`embed_dist: ${distDir} has no index.html`);
  process.exit(1);
}

let out = '// Generated from frontend/dist by frontend/scripts/embed_dist.mjs. Do not edit.\n';
out += '#include "app/embedded_page.h"\n\nnamespace qv::page_data {\n\n';
files.forEach((file, index) => {
  out += `// ${file.path}\ninline constexpr char kFile${index}[] =\n${literal(file.bytes)};\n\n`;
});
out += 'inline constexpr EmbeddedFile kEntries[] = {\n';
files.forEach((file, index) => {
  const mime = mimeTypes[extname(file.path).toLowerCase()] ?? 'application/octet-stream';
  out += `    {.path = "${file.path}", .mimeType = "${mime}", .bytes = {kFile${index}, sizeof(kFile${index}) - 1}},\n`;
});
out += '};\n\n}  // namespace qv::page_data\n';

if (!existsSync(outFile) || readFileSync(outFile, 'utf8') !== out) writeFileSync(outFile, out);

// A fake relay for the browser tests: a real HTTP server on an ephemeral
// loopback port that answers the relay endpoints the page reaches through
// the program, with one account and two API keys. It records every request.
import http from 'node:http';

export const account = {
  email: 'alice@example.com',
  password: 'correct horse',
  accessToken: 'acc-token-alice',
};

export const keyOne = 'sk-e2e-first-key-000001';
export const keyTwo = 'sk-e2e-second-key-00002';

const group = { id: 3, name: 'Claude 专线', platform: 'anthropic', rate_multiplier: 1, description: '' };

const apiKeys = [
  { id: 11, name: '主力令牌', key: keyOne, status: 'active', group_id: 3, quota: 0, quota_used: 0, expires_at: null, group },
  { id: 12, name: '备用令牌', key: keyTwo, status: 'active', group_id: null, quota: 0, quota_used: 0, expires_at: null },
];

const keySummaries = {
  [keyOne]: { mode: 'quota', isValid: true, status: 'active', planName: '按量计费', remaining: 8.25, unit: 'USD' },
  [keyTwo]: { mode: 'quota', isValid: true, status: 'active', planName: '按量计费', remaining: 0.5, unit: 'USD' },
};

const profile = { id: 7, email: account.email, username: 'alice', balance: 42.5, status: 'active' };

const models = ['claude-sonnet-4-5', 'claude-opus-4-1', 'claude-haiku-4-5', 'gpt-5.4', 'deepseek-chat'];

const plaza = {
  description: '价格以实际扣费为准',
  groups: [{ id: 3, name: 'Claude 专线', description: '', platform: 'anthropic', rate_multiplier: 1, models: [] }],
};

function bearer(req) {
  const header = req.headers.authorization ?? '';
  return header.startsWith('Bearer ') ? header.slice(7) : '';
}

function send(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body));
}

const ok = (data) => ({ code: 0, message: 'success', data });
const paged = (items) => ok({ items, total: items.length, page: 1, page_size: 100 });

function answer(req, url, body, res) {
  const path = url.pathname;
  const token = bearer(req);

  // Key endpoints: plain JSON, the API key as bearer token.
  if (req.method === 'GET' && path === '/v1/usage') {
    const summary = keySummaries[token];
    return summary ? send(res, 200, summary) : send(res, 401, { error: 'invalid api key' });
  }
  if (req.method === 'GET' && path === '/v1/models') {
    if (!keySummaries[token]) return send(res, 401, { error: 'invalid api key' });
    return send(res, 200, { object: 'list', data: models.map((id) => ({ id, object: 'model' })) });
  }

  // Account endpoints: the envelope, the access token as bearer token.
  if (req.method === 'POST' && path === '/api/v1/auth/login') {
    let credentials = {};
    try {
      credentials = JSON.parse(body);
    } catch {
      // an unreadable body is a failed sign-in below
    }
    if (credentials.email !== account.email || credentials.password !== account.password) {
      return send(res, 200, { code: 1001, message: '账号或密码错误', data: null });
    }
    return send(
      res,
      200,
      ok({ access_token: account.accessToken, refresh_token: 'refresh-alice', expires_in: 3600, token_type: 'Bearer', user: profile }),
    );
  }
  if (req.method === 'GET' && path === '/api/v1/model-plaza') return send(res, 200, ok(plaza));
  if (path.startsWith('/api/v1/') && token !== account.accessToken) {
    return send(res, 401, { code: 401, message: '', data: null });
  }
  if (req.method === 'GET' && path === '/api/v1/user/profile') return send(res, 200, ok(profile));
  if (req.method === 'GET' && path === '/api/v1/keys') return send(res, 200, paged(apiKeys));
  if (req.method === 'GET' && path === '/api/v1/usage') return send(res, 200, paged([]));
  if (req.method === 'GET' && path === '/api/v1/groups/available') return send(res, 200, ok([group]));
  return send(res, 404, { code: 404, message: 'not found', data: null });
}

// Starts the fake relay; resolves with its origin (http://127.0.0.1:<port>),
// the list of requests seen so far and a close function.
export function startFakeRelay() {
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const url = new URL(req.url, 'http://relay.invalid');
      requests.push({ method: req.method, path: url.pathname, query: url.search, auth: req.headers.authorization ?? '' });
      answer(req, url, body, res);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        origin: `http://127.0.0.1:${port}`,
        requests,
        close: () =>
          new Promise((done) => {
            server.close(() => done());
            server.closeAllConnections();
          }),
      });
    });
  });
}

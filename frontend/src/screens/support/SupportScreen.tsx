import { dateTime } from '../../lib/time_format';
import { useEffect, useState } from 'react';
import { useAccount, useProgram, useServices } from '../../page/context';
import type { PromoConfig, SupportConfig } from '../../types';
import { Dialog } from '../../ui/Dialog';
import { ScreenHeader } from '../../ui/ScreenHeader';

interface QRZoom {
  title: string;
  url: string;
  number: string;
}

const faq: [string, string][] = [
  [
    '写完了应用里看不到模型 / Key 没生效？',
    '请把对应软件完全退出（包括右下角托盘里的图标）后重新打开；命令行工具请新开一个终端窗口再试。',
  ],
  ['换了当前令牌后报错 401？', '切换令牌后，请回到「应用配置」，在对应软件的卡片上重新点一次「一键配置」。'],
  [
    'Cherry Studio 卡片无法写入或被覆盖？',
    'Cherry Studio 使用本地数据库保存配置：首次写入前请先打开它一次，写入前再彻底退出它的所有进程。',
  ],
  [
    '提示未检测到安装或路径不对？',
    '在对应软件的卡片上点「选择文件」，选中它真实的配置文件，再点「一键配置」即可。',
  ],
];

interface ContactCard {
  kind: 'group' | 'personal';
  qrURL: string;
  number: string;
  title: string;
  tag: string;
  desc: string;
  bullets: string[];
  note: string;
  alt: string;
  placeholderTitle: string;
  placeholderHint: string;
}

function contactCards(support: Partial<SupportConfig>): ContactCard[] {
  return [
    {
      kind: 'group',
      qrURL: support.qq_group_qr_url ?? '',
      number: support.qq_group_number ?? '',
      title: support.qq_group_title || '官方售后 QQ 群',
      tag: support.qq_group_tag || '售后群',
      desc: support.qq_group_desc ?? '',
      bullets: support.qq_group_bullets ?? [],
      note: support.qq_group_note ?? '',
      alt: 'QQ 售后群二维码',
      placeholderTitle: 'QQ 售后群',
      placeholderHint: '配置远程 JSON 图片 URL 后自动显示群二维码',
    },
    {
      kind: 'personal',
      qrURL: support.qq_personal_qr_url ?? '',
      number: support.qq_personal_number ?? '',
      title: support.qq_personal_title || '加我，一对一',
      tag: support.qq_personal_tag || '个人 QQ',
      desc: support.qq_personal_desc ?? '',
      bullets: support.qq_personal_bullets ?? [],
      note: support.qq_personal_note ?? '',
      alt: '个人 QQ 二维码',
      placeholderTitle: '个人 QQ',
      placeholderHint: '配置远程 JSON 图片 URL 后自动显示个人码',
    },
  ];
}

// The tab "support": contact cards, quick actions, the service notes and
// the FAQ, all from the remote configuration (or its built-in defaults).
export function SupportScreen({ shown }: { shown: boolean }) {
  const account = useAccount();
  const program = useProgram();
  const services = useServices();
  const { version, checking } = program.updates;
  // Empty only if the program's defaults never came: the headings then stand alone.
  const support: Partial<SupportConfig> = program.updates.support ?? {};
  const promo: Partial<PromoConfig> = program.updates.promo ?? {};
  const [zoom, setZoom] = useState<QRZoom | null>(null);
  // An image that cannot be loaded (offline, moved) shows the placeholder
  // with the number instead of a broken picture.
  const [brokenImages, setBrokenImages] = useState<string[]>([]);
  // Back on the screen, such an image is tried again.
  useEffect(() => {
    if (!shown) setBrokenImages([]);
  }, [shown]);

  // Hidden, the screen keeps its state and shows nothing.
  if (!shown) return null;

  return (
    <section className="screen support-screen">
      <ScreenHeader
        kicker="技术支持"
        title={support.headline || '有事直接扫码'}
        description={support.subtitle || '群里发截图最快；不想进群就加个人 QQ，一对一给你看。装不上、报错、扣费有疑问都能问。'}
      >
        <div className="header-actions">
          <span className="version-tag">当前 v{version}</span>
          <button type="button" className="btn btn-outline" disabled={checking} onClick={() => void program.updates.check(false)}>
            {checking ? '同步中...' : '↻ 刷新二维码 / 检查更新'}
          </button>
        </div>
      </ScreenHeader>

      <div className="contact-grid">
        {contactCards(support).map((card) => (
          <div key={card.kind} className={`card contact-card contact-${card.kind}`} data-contact={card.kind}>
            {card.qrURL && !brokenImages.includes(card.qrURL) ? (
              <button
                type="button"
                className="qr-box"
                onClick={() => setZoom({ title: card.title, url: card.qrURL, number: card.number })}
              >
                <img
                  src={card.qrURL}
                  alt={card.alt}
                  width={132}
                  height={132}
                  onError={() => setBrokenImages((urls) => [...urls, card.qrURL])}
                />
                <span className="qr-hint">点击放大 · QQ扫一扫</span>
              </button>
            ) : (
              <div className="qr-box qr-placeholder">
                <div className="strong">{card.placeholderTitle}</div>
                <code>{card.number || '待配置'}</code>
                <span className="qr-hint">{card.placeholderHint}</span>
              </div>
            )}
            <div className="contact-body">
              <span className={`contact-tag tag-${card.kind}`}>{card.tag}</span>
              <h3 className="contact-title">{card.title}</h3>
              {card.desc && <p className="contact-desc">{card.desc}</p>}
              {card.bullets.length > 0 && (
                <ul className="contact-bullets">
                  {card.bullets.map((bullet) => (
                    <li key={bullet}>{bullet}</li>
                  ))}
                </ul>
              )}
              {card.note && <p className="contact-note">{card.note}</p>}
            </div>
          </div>
        ))}
      </div>

      <div className="quick-actions">
        <button type="button" className="btn btn-outline" onClick={() => services.openSite('/')}>
          🌐 使用教程 / 官网 ↗
        </button>
        <button type="button" className="btn btn-outline" onClick={() => services.setTab('redeem')}>
          💳 充值与套餐
        </button>
        {support.qq_group_number && (
          <button type="button" className="btn btn-outline" onClick={() => services.copy(support.qq_group_number ?? '', 'QQ 群号')}>
            📋 复制 QQ 群号 {support.qq_group_number}
          </button>
        )}
        {support.qq_personal_number && (
          <button
            type="button"
            className="btn btn-outline"
            onClick={() => services.copy(support.qq_personal_number ?? '', '个人 QQ 号')}
          >
            📋 复制个人 QQ {support.qq_personal_number}
          </button>
        )}
        {support.wechat_id && (
          <button type="button" className="btn btn-outline" onClick={() => services.copy(support.wechat_id ?? '', '微信号')}>
            💬 复制微信 {support.wechat_id}
          </button>
        )}
        <button type="button" className="btn btn-accent" onClick={() => void services.diagnosticCopy()}>
          🩺 复制诊断信息
        </button>
      </div>

      <div className="card service-card">
        <div className="service-head">
          <h3>官方售后渠道与福利说明</h3>
          <span className="muted">在线时间：{support.online_hours || '每日 09:00–23:00'}</span>
        </div>
        <ul className="service-notes">
          <li>遇到报错，请截图并注明是哪个软件，发到售后群或私聊客服；加好友时请备注官网邮箱或订单号。</li>
          <li>店铺聊天窗口无人值守，请通过 QQ、微信或售后群联系；在线时间以外的消息次日回复。</li>
        </ul>
        {promo.enabled && (
          <div className="welfare-box">
            <div className="strong">🎁 好评回血福利（系统全自动秒发，无需找客服）</div>
            <p>
              订单确认收货并给出五星好评后，系统会自动发放福利兑换码；到「充值/兑换」页粘贴即可入账，永久有效，无需重新配置密钥或软件。
            </p>
          </div>
        )}
      </div>

      {account.announcements && account.announcements.length > 0 && (
        <div className="card announcements-card">
          <h3>站点公告</h3>
          {account.announcements.map((item) => (
            <div key={item.id} className={`announcement ${item.read_at ? '' : 'announcement-unread'}`} data-announcement-id={item.id}>
              <div className="announcement-head">
                <span className="strong">{item.title}</span>
                {!item.read_at && (
                  <button type="button" className="btn btn-outline btn-small" onClick={() => void account.markAnnouncementRead(item.id)}>
                    标为已读
                  </button>
                )}
              </div>
              <div className="announcement-content">{item.content}</div>
              {item.created_at && <div className="muted small">{dateTime(item.created_at)}</div>}
            </div>
          ))}
        </div>
      )}

      <div className="card faq-card">
        <h3>常见问题</h3>
        {faq.map(([question, answer]) => (
          <div key={question} className="faq-entry">
            <div className="faq-question">{question}</div>
            <div className="faq-answer">{answer}</div>
          </div>
        ))}
      </div>

      {zoom && <QRZoomDialog zoom={zoom} onClose={() => setZoom(null)} />}
    </section>
  );
}

function QRZoomDialog({ zoom, onClose }: { zoom: QRZoom; onClose: () => void }) {
  const services = useServices();
  return (
    <Dialog onClose={onClose} className="qr-dialog">
      <h3>{zoom.title}</h3>
      <img src={zoom.url} alt="放大二维码" width={240} height={240} className="qr-large" />
      {zoom.number && (
        <div>
          号码：<code>{zoom.number}</code>
        </div>
      )}
      <div className="dialog-buttons">
        {zoom.number && (
          <button type="button" className="btn btn-outline" onClick={() => services.copy(zoom.number, '号码')}>
            复制号码
          </button>
        )}
        <button type="button" className="btn btn-accent" onClick={onClose}>
          关闭
        </button>
      </div>
    </Dialog>
  );
}

import type { PromoConfig, SupportConfig } from '../types';

// What the support screen and the banner show before the first update check
// answers: the program's own defaults, with the same contact settings.
const qrImageHost = __QR_IMAGE_HOST__;

export const defaultSupport: SupportConfig = {
  headline: '有事直接扫码',
  subtitle: '群里发截图最快；不想进群就加个人 QQ，一对一给你看。装不上、报错、扣费有疑问都能问。',
  qq_group_title: '官方售后 QQ 群',
  qq_group_tag: '售后群',
  qq_group_desc: '进群看公告，配置报错截图发进来，群友和客服都在。',
  qq_group_bullets: ['模型上下架、故障通知，先发群里', '客户端更新、新版本，群里先说', '群文件有各客户端的配置步骤与排障说明'],
  qq_group_note: '二维码可在独立远程配置文件中随时替换，无需重装客户端。',
  qq_group_qr_url: `https://${qrImageHost}/static/qq-group-qr.png`,
  qq_group_number: __QQ_GROUP_NUMBER__,
  qq_personal_title: '加我，一对一',
  qq_personal_tag: '个人 QQ',
  qq_personal_desc: '不想进群就加这个，备注「小助理」，工作日一般十分钟内回复。',
  qq_personal_bullets: ['群里不方便说的，私聊我', '订单、兑换码、扣费对不上，发我这', '报错截图 + 客户端名字，一看就明白'],
  qq_personal_note: '只说一句「用不了」我判断不了是网络、额度还是配置没写进去。',
  qq_personal_qr_url: `https://${qrImageHost}/static/qq-personal-qr.png`,
  qq_personal_number: __QQ_PERSONAL_NUMBER__,
  wechat_id: __WECHAT_ID__,
  online_hours: '每日 09:00–23:00',
};

export const defaultPromo: PromoConfig = {
  enabled: true,
  title: '🎁 好评福利 · 确认收货并五星好评，系统自动下发「2,000 万 DeepSeek V4.1 Token」兑换码！',
  description:
    '无需联系客服，好评后系统自动派发；拿到激活码后在本软件「充值/兑换」页粘贴即可直接叠加进原账号，永久有效不过期。',
  button_text: '去兑换激活码 →',
  target_tab: 'redeem',
};
